// The registry file written by a process that is killed (SIGKILL) at random
// moments: every read afterwards finds a whole file, with the last complete
// generation or the one before it, and the killed writers' temporary files
// do not pile up beside it.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/Registry.h"
#include "support/TempDir.h"

extern char** environ;

using namespace trovix;
using trovix::test::TempDir;

namespace {

std::string WriterPath() {
    const char* bin = std::getenv("TROVIX_TEST_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/bin/trovix_registry_writer";
}

// The generation a payload holds; -1 when it is not one whole generation.
long GenerationOf(const std::string& payload) {
    const std::size_t semi = payload.find(';');
    if (semi == std::string::npos || semi == 0) return -1;
    const long n = std::stol(payload.substr(0, semi));
    if (payload.size() != semi + 1 + 30000) return -1;
    if (payload.find_first_not_of(static_cast<char>('a' + n % 26), semi + 1) != std::string::npos) return -1;
    return n;
}

}  // namespace

TEST(RegistryKillTest, AKilledWriterLeavesTheOldOrTheNewFile) {
    TempDir dir;
    const std::string file = dir.File("registry.reg");
    setenv("TROVIX_REGISTRY", file.c_str(), 1);
    ASSERT_TRUE(std::filesystem::exists(WriterPath())) << WriterPath();
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, 40000);  // microseconds
    long last = -1;
    long lastGeneration = -1;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string first = std::to_string(last + 1);
        char* argv[] = {const_cast<char*>("trovix_registry_writer"), first.data(), nullptr};
        // The writer says on a pipe when its writing begins; the random
        // moment of the kill is counted from there.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, WriterPath().c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        ASSERT_EQ(spawned, 0);
        pollfd wait{ready[0], POLLIN, 0};
        const bool began = poll(&wait, 1, 30000) == 1;
        close(ready[0]);
        if (began) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A writer that ended on its own (an error) would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with status " << WEXITSTATUS(status);
        ASSERT_TRUE(began) << "the writer did not begin within 30 s";

        std::optional<RegKey> key;
        ASSERT_NO_THROW(key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\KillTest", false));
        if (!key) {
            ASSERT_EQ(last, -1) << "the key vanished";
            continue;
        }
        const std::optional<std::string> payload = key->ReadBinary("Payload");
        if (!payload) {
            ASSERT_EQ(last, -1) << "the value vanished";
            continue;
        }
        const long n = GenerationOf(*payload);
        ASSERT_GE(n, 0) << "a payload of " << payload->size() << " bytes that is no whole generation";
        ASSERT_GE(n, last) << "an older generation than one read before";
        // The second value is written after the first: never ahead of it,
        // never behind what was read before.
        if (const std::optional<std::uint32_t> generation = key->ReadDWord("Generation")) {
            EXPECT_LE(static_cast<long>(*generation), n);
            EXPECT_GE(static_cast<long>(*generation), lastGeneration);
            lastGeneration = *generation;
        }
        last = n;
    }
    EXPECT_GT(last, 0) << "the writer never completed a write";
    // Every killed writer may leave its temporary file; the next writer
    // clears them, so at most the last one's stays.
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        leftovers += entry.path().filename().string().rfind("registry.reg.tmp", 0) == 0 ? 1 : 0;
    EXPECT_LE(leftovers, 1);
    unsetenv("TROVIX_REGISTRY");
}
