#pragma once
// TInnerObjectBase: the instance tracker. An object that wants its lifetime
// on record owns one; the tracker takes the next number of a process-wide
// counter (the first tracker of the process gets 1, numbers are never
// reused) and writes "!CTOR <class> id=<n>" and "!DTOR <class> id=<n>" into
// the instance log. The query wrapper uses its number in every trace line.
//
// Thread rules: trackers may be made and destroyed on any thread; the
// counters are atomic.

#include <cstdint>
#include <string>

namespace trovix {

class TInnerObjectBase {
public:
    // ownerClassName names the owner in the instance log ("TUniversalQuery").
    explicit TInnerObjectBase(std::string ownerClassName);
    ~TInnerObjectBase();
    TInnerObjectBase(const TInnerObjectBase&) = delete;
    TInnerObjectBase& operator=(const TInnerObjectBase&) = delete;

    std::int32_t InstanceId() const noexcept { return id_; }
    const std::string& OwnerClassName() const noexcept { return className_; }

    // Trackers made and destroyed so far in this process.
    static std::uint32_t InstancesCreated() noexcept;
    static std::uint32_t InstancesDestroyed() noexcept;

private:
    std::string className_;
    std::int32_t id_;
};

}  // namespace trovix
