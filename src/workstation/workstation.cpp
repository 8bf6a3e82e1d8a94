#include "workstation/workstation.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "platform/env.hpp"
#include "platform/fileio.hpp"

namespace qel::workstation {

namespace {
constexpr std::string_view kLoggerName = "workstation";
constexpr std::string_view kReadingID = "recupero l'id della postazione";
constexpr std::size_t kReadChunk = 8192;

std::string withPath(std::string_view format, std::string_view path) {
    std::string text(format);
    text.replace(text.find("%s"), 2, path);
    return text;
}

// The last element of a path, for the log.
std::string_view fileName(std::string_view path) {
    const auto slash = path.find_last_of(std::string{'/', platform::kPathSeparator});
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device instead of a file for these names, in any folder and
// with any extension ("nul.txt" too).
bool isDeviceName(std::string_view part) {
    std::string base(part.substr(0, part.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::ranges::transform(base, base.begin(), asciiUpper);
    static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::ranges::find(kDevices, base) != kDevices.end()) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' &&
           base[3] <= '9';
}

// Parts made of dots and blanks only, other than "." and "..": Windows trims
// trailing dots and blanks, so these could turn into "." or "..".
bool isDotsAndBlanks(std::string_view part) {
    return part.find_first_not_of(". ") == std::string_view::npos;
}

// Reads lines until one is a valid id; nothing when the end of the file, a
// read failure or an over-long line comes first. Memory stays within one line
// of the limit and one read buffer, whatever the file holds.
std::optional<std::int32_t> firstPositionID(platform::InputFile& file) {
    std::string line;
    line.reserve(kMaxIDLine);
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        const std::ptrdiff_t n = file.read(chunk.data(), chunk.size());
        if (n < 0) return std::nullopt;
        if (n == 0) return parsePositionID(line);  // a last line without its line feed
        std::string_view rest(chunk.data(), static_cast<std::size_t>(n));
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view piece = rest.substr(0, end);
            if (line.size() + piece.size() >= kMaxIDLine) return std::nullopt;
            line += piece;
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (auto id = parsePositionID(line)) return id;
            line.clear();
        }
    }
}
}  // namespace

std::optional<std::string> confineName(std::string_view name, char separator) {
    if (name.empty() || isSeparator(name.front())) return std::nullopt;  // absolute, UNC, "\\?\", "\\.\"
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;  // leaves the share, even if it comes back later
            parts.pop_back();
        } else if (part != ".") {
            // A colon makes a drive ("C:x") or a data stream on Windows, never a plain name.
            if (part.empty() || part.find(':') != std::string_view::npos || isDotsAndBlanks(part) ||
                isDeviceName(part))
                return std::nullopt;
            parts.push_back(part);
        }
        if (end == name.size()) break;
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;  // names the share itself
    std::string relative;
    for (const auto& part : parts) {
        if (!relative.empty()) relative += separator;
        relative += part;
    }
    return relative;
}

std::optional<std::int32_t> parsePositionID(std::string_view line) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;  // magnitude of the lowest value
    bool negative = false;
    if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
        negative = line.front() == '-';
        line.remove_prefix(1);
    }
    if (line.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return std::nullopt;
        // Leading zeros may make the line long; the value stops growing past the limit.
        value = std::min(value * 10 + (c - '0'), kLimit + 1);
    }
    if (negative) value = -value;
    if (value < -kLimit || value >= kLimit) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string signInURL(std::string_view host) { return withPath(kSignInURL, host); }

Workstation::Workstation(Settings settings, const hosts::Hosts& hosts)
    : settings_(std::move(settings)), hosts_(hosts) {}

void Workstation::SetLogOutput(common::Writer& out) {
    std::lock_guard guard(lock_);
    log_ = common::NewLogger(out, kLoggerName);
}

common::Result<std::int32_t> Workstation::ReadPositionID() {
    log_->Log(kReadingID);
    std::lock_guard guard(lock_);
    auto file = platform::InputFile::open(settings_.idFile);
    if (!file) return std::unexpected(file.error());
    if (auto id = firstPositionID(*file)) return *id;
    return common::fail(withPath(kNoValidID, settings_.idFile));
}

common::Failure Workstation::WriteFile(const std::string& name, const std::string& content) {
    const auto relative = confineName(name, platform::kPathSeparator);
    if (!relative) return common::Error{std::string(kNameRefused)};
    const std::string target = settings_.outputShare + platform::kPathSeparator + *relative;
    {
        auto file = platform::OutputFile::create(target);
        if (!file) return file.error();
        if (auto failure = file->write(content)) return failure;
    }
    log_->Log("creato '" + target + "'");
    return std::nullopt;
}

common::Result<std::string> Workstation::findBrowser() const {
    for (const auto& candidate : settings_.browsers) {
        std::string path = platform::expandEnv(candidate);
        if (common::FileExists(path)) return path;
    }
    return common::fail(std::string(kNoBrowser));
}

common::Failure Workstation::StartClient(const std::string& version) {
    (void)StopClient();  // a browser of an earlier start must not stay behind
    auto browser = findBrowser();
    if (!browser) return browser.error();
    // Nothing stops the task but the end of the process; see the class comment.
    std::thread([this, version, path = std::move(*browser)] { clientTask(version, path); }).detach();
    return std::nullopt;
}

// Probes, launches and waits, again after each normal close. Ends quietly on
// a failed search, a failed start or any exit status but 0; the recorded
// client stays as it is.
void Workstation::clientTask(const std::string& version, const std::string& browser) {
    for (;;) {
        auto host = hosts_.FindFirstResponsive(version);
        if (!host) return;
        const std::string url = signInURL(*host);
        std::string line(kStartingBrowser);
        line.replace(line.find("%s"), 2, fileName(browser));
        line.replace(line.find("%s"), 2, url);
        log_->Log(line);

        auto started = platform::Process::Start({
            .program = browser,
            .args = {url},
            .in = platform::Stream::null(),
            .out = platform::Stream::null(),
            .err = platform::Stream::null(),
        });
        if (!started) return;
        auto process = std::make_shared<platform::Process>(std::move(*started));
        {
            std::lock_guard guard(lock_);
            client_ = process;
        }
        auto status = process->Wait();  // without the lock: StopClient must get through
        if (!status || *status != 0) return;
    }
}

common::Failure Workstation::StopClient() {
    log_->Log(kStoppingBrowser);
    std::shared_ptr<platform::Process> client;
    {
        std::lock_guard guard(lock_);
        client = client_;
    }
    if (!client) return common::Error{withPath(kStopFailed, kNotRunning)};
    return client->Terminate();
}

}  // namespace qel::workstation
