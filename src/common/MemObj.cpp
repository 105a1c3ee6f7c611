/*
 * Numbers the trackers from one process-wide atomic counter and records each construction and
 * destruction at level 2 in the instance log; a second counter tallies destructions so that Stop
 * can report both totals.
 */
#include "common/MemObj.h"

#include <atomic>

#include "common/Loggers.h"

namespace trovix {

namespace {
std::atomic<std::uint32_t> created{0};
std::atomic<std::uint32_t> destroyed{0};
}  // namespace

TInnerObjectBase::TInnerObjectBase(std::string ownerClassName)
    : className_(std::move(ownerClassName)), id_(static_cast<std::int32_t>(++created)) {
    WriteLog(Loggers::Instances(), 2, [&] { return "!CTOR " + className_ + " id=" + std::to_string(id_); });
}

TInnerObjectBase::~TInnerObjectBase() {
    ++destroyed;
    WriteLog(Loggers::Instances(), 2, [&] { return "!DTOR " + className_ + " id=" + std::to_string(id_); });
}

std::uint32_t TInnerObjectBase::InstancesCreated() noexcept { return created.load(); }
std::uint32_t TInnerObjectBase::InstancesDestroyed() noexcept { return destroyed.load(); }

}  // namespace trovix
