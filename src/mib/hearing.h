// When a source's last answer stops vouching for ok. A source that answered once and has then not
// answered at any load for as long as three of its module's polls is unheard again, as at start: an
// ok that rests on it reads other. An alarm stays, since silence clears none, and so do the values
// that the source gave last. The first answer after that counts at once.
#pragma once

#include <chrono>
#include <optional>

namespace mib {

inline constexpr int kPollsOfSilence = 3;

class Hearing {
public:
    // The source has answered, now.
    void answered();
    // It has answered, and has not been silent since for kPollsOfSilence polls of that interval.
    bool heard(std::chrono::seconds poll_interval) const;
    // It has answered at some time.
    bool ever() const { return last_.has_value(); }

private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// The verdict of a source's last answer, unless that is ok and the source is no longer heard.
template <class Status>
constexpr Status vouched(Status verdict, bool heard, Status ok, Status other) {
    return verdict == ok && !heard ? other : verdict;
}

}  // namespace mib
