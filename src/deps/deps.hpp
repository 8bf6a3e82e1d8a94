#pragma once
// Keeps the support executables in the working directory no older than the
// copies on the download servers.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "http/client.hpp"

namespace qel::deps {

using Time = std::chrono::system_clock::time_point;

// 2000-01-01 00:00:00 UTC: the time of a missing local file, and the remote
// date when none could be had.
inline constexpr Time kReferenceTime =
    std::chrono::sys_days(std::chrono::year(2000) / std::chrono::January / 1);

struct Settings {
    // A downloaded file replaces the local copy only with a valid Authenticode
    // signature (Windows); the test twin's fakes are unsigned.
    bool verifySignature = false;
};

class Updater {
public:
    explicit Updater(Settings settings = {}, http::Client client = http::Client());

    void Files(const std::vector<std::string>& names);    // appends, in order
    void Sources(const std::vector<std::string>& urls);   // appends, in order
    common::Failure Fetch();

private:
    struct LocalLastMod {
        Time time;
        bool missing = false;
    };

    common::Failure fetchFile(const std::string& name);
    common::Failure downloadLastVersion(const std::string& local, const std::string& url);
    common::Result<LocalLastMod> getLocalLastMod(const std::string& local);
    common::Result<Time> getRemoteLastMod(const std::string& url);
    common::Failure download(const std::string& url, const std::string& local);

    Settings settings_;
    http::Client client_;
    std::shared_ptr<common::Logger> log_ = common::DefaultLogger();
    std::vector<std::string> files_;
    std::vector<std::string> sources_;
};

}  // namespace qel::deps
