#pragma once
// NSError, shaped like Foundation's: a domain, a code and a description. Functions that can fail
// take an optional out-parameter (NSError*) the way Objective-C methods take NSError**.

#include <string>

inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

struct NSError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;

    static NSError withOSStatus(long status, std::string description = {}) {
        return NSError{NSOSStatusErrorDomain, status, std::move(description)};
    }
};

// Stores the error when the caller asked for it.
inline void NSErrorSet(NSError* out, NSError error) {
    if (out != nullptr) *out = std::move(error);
}
