// Windows command-line quoting is a pure function: it is built and tested on
// every platform.
#include "platform/process.hpp"

namespace qel::platform {

std::string QuoteWindowsArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Before the closing quote every backslash must be doubled.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    std::string line = QuoteWindowsArgument(program);
    for (const auto& argument : args) {
        line += ' ';
        line += QuoteWindowsArgument(argument);
    }
    return line;
}

}  // namespace qel::platform
