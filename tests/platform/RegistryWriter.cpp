// A writer of the registry file for the kill test (RegistryKillTest.cpp):
// writes generation after generation of one binary value until it is
// killed. Generation n is "n;" followed by 30000 bytes of the letter
// 'a' + n % 26, so that a reader can tell one whole generation from a mix.
//
//   trovix_registry_writer FIRST   (TROVIX_REGISTRY names the file)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/Registry.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trovix_registry_writer FIRST-GENERATION\n");
        return 2;
    }
    try {
        auto key = trovix::RegKey::Open(trovix::RegRoot::CurrentUser, "Software\\KVR\\KillTest", true);
        if (!key) {
            std::fprintf(stderr, "trovix_registry_writer: the key cannot be created\n");
            return 1;
        }
        // One line on stdout when the writing begins: the test times its
        // kill from here, not from a start that may be slow (sanitizers).
        std::fputs("writing\n", stdout);
        std::fflush(stdout);
        for (long n = std::atol(argv[1]);; ++n) {
            std::string payload = std::to_string(n) + ";";
            payload.append(30000, static_cast<char>('a' + n % 26));
            key->WriteBinary("Payload", payload);
            key->WriteDWord("Generation", static_cast<std::uint32_t>(n));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trovix_registry_writer: %s\n", e.what());
        return 1;
    }
}
