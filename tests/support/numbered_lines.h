// A text of numbered lines, the plain text most tests view.
#pragma once

#include <string>

namespace kalotest {

// "line 0" to "line n-1", one a line, each followed by tail.
inline std::string numbered(int n, const std::string& tail = "") {
    std::string t;
    for (int i = 0; i < n; ++i) t += "line " + std::to_string(i) + tail + "\n";
    return t;
}

} // namespace kalotest
