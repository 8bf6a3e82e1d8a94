/*
 * Keeps each requested file no older than its copy on the download servers. Fetch takes the files
 * in order, and fetchFile asks every source about each one. downloadLastVersion compares the local
 * write time with the Last-Modified date from a HEAD request, and it downloads only when the local
 * copy is older. download streams the body through TempFileSink into a file beside the target. It
 * checks the status, length and completeness, and optionally the signature, before that file
 * replaces the target. A file that fails at every source ends Fetch; a failure at only some
 * sources is just logged.
 */
#include "deps/deps.hpp"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "http/date.hpp"
#include "platform/file.hpp"
#include "platform/signature.hpp"

namespace qel::deps {

namespace {

constexpr std::string_view kNoFiles = "nessun file richiesto dall'applicazione";
constexpr std::string_view kNoSources = "nessuna fonte specificata";
constexpr std::string_view kFilesFailed = "impossibile verificare/aggiornare i file richiesti: %s";
constexpr std::string_view kFileFailed = "impossibile verificare/aggiornare il file '%s':\n%s";
constexpr std::string_view kReportLine = " - %s\n";
constexpr std::string_view kLocalUnreadable = "impossibile leggere '%s: %s'";
constexpr std::string_view kMissingUnreachable = "il file '%s' non è presente e non è possibile recuperarlo: %s";
constexpr std::string_view kDownloadFailed = "impossibile scaricare '%s': %s, verrà utilizzata la versione locale";
constexpr std::string_view kNoAccess = "impossibile accedere a '%s'";
constexpr std::string_view kNoLastModified = "impossibile leggere la data di modifica di '%s'";
constexpr std::string_view kGetStatus = "impossibile scaricare il file '%s': %s";
constexpr std::string_view kBadSignature = "il file scaricato da '%s' non ha una firma Authenticode valida: %s";

constexpr std::string_view kDownloaded = "'%s' scaricato da '%s'";  // progress only: the logger discards it

constexpr std::string_view kUrlFormat = "%s/%s";
constexpr std::string_view kLastModified = "Last-Modified";

// Puts the arguments in place of the "%s" markers, in order.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A "%s" with no argument left is copied as text, and unused arguments are dropped. A "%"
        // not followed by "s" is plain text.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

common::Error error(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return common::Error{format(pattern, args)};
}

// Streams a 200 body into a new file beside the target; anything else is
// left unread. Discard() removes a file that will not be used.
class TempFileSink : public http::BodySink {
public:
    explicit TempFileSink(std::string target) : target_(std::move(target)) {}
    ~TempFileSink() override { Discard(); }

    bool WantBody(const http::ClientResponse& head) override {
        // Only a 200 body is kept. For any other status, returning false makes the client return
        // the head without reading the body.
        if (head.status != 200) return false;
        auto made = platform::createTempFileBeside(target_);
        if (!made) {
            // Stored rather than thrown: download() reports it after the status check, because
            // returning false only tells the client to skip the body.
            createError_ = made.error();
            return false;
        }
        temp_.emplace(std::move(*made));
        return true;
    }

    common::Failure Write(std::string_view chunk) override {
        // The client calls Write only after WantBody returned true, so temp_ holds an open file
        // here.
        if (!temp_->file.write(chunk)) return common::Error{"write " + temp_->path + ": the data could not be written"};
        return std::nullopt;
    }

    const std::optional<common::Error>& CreateError() const { return createError_; }

    // The finished file's path; an error when it could not be closed.
    common::Result<std::string> Finish() {
        // temp_ stays set after Finish, so if the caller gives up later, the destructor's Discard
        // still removes the file.
        if (!temp_->file.close()) return common::fail("close " + temp_->path + ": the data could not be written");
        return temp_->path;
    }

    void Discard() {
        // Repeated calls are harmless because temp_ is emptied. It runs from the destructor, so
        // each early return in download() removes the partial file.
        if (!temp_) return;
        temp_->file.close();
        platform::removeAll(temp_->path);
        temp_.reset();
    }

    // The file now lives under the target's name.
    void Release() { temp_.reset(); }

private:
    std::string target_;
    std::optional<platform::PartFile> temp_;
    // Set only when a 200 reply came but its file could not be made.
    std::optional<common::Error> createError_;
};

// With a plain (not gzip) body, the bytes received must be the bytes announced.
common::Failure checkLength(const http::ClientResponse& response) {
    auto announced = response.headers.Last("Content-Length");
    auto encoding = response.headers.Last("Content-Encoding");
    // Without Content-Length there is nothing to compare. With gzip, bodyBytes counts decoded
    // bytes, which do not match the announced length.
    if (!announced || (encoding && !encoding->empty() && *encoding != "identity")) return std::nullopt;
    std::uint64_t length = 0;
    // The whole header value must be digits. "12a" fails, and so does 1000 announced with 998
    // bytes received.
    const auto [end, ec] = std::from_chars(announced->data(), announced->data() + announced->size(), length);
    if (ec != std::errc() || end != announced->data() + announced->size() || length != response.bodyBytes)
        return common::Error{"Get \"" + response.url + "\": received " + std::to_string(response.bodyBytes) +
                             " bytes, Content-Length announced " + *announced};
    return std::nullopt;
}

}  // namespace

Updater::Updater(Settings settings, http::Client client) : settings_(settings), client_(std::move(client)) {
    files_.reserve(5);
    sources_.reserve(5);
}

void Updater::Files(const std::vector<std::string>& names) { files_.insert(files_.end(), names.begin(), names.end()); }

void Updater::Sources(const std::vector<std::string>& urls) {
    sources_.insert(sources_.end(), urls.begin(), urls.end());
}

common::Failure Updater::Fetch() {
    if (files_.empty()) return common::Error{std::string(kNoFiles)};
    if (sources_.empty()) return common::Error{std::string(kNoSources)};
    for (const auto& name : files_) {
        // The first file that no source could refresh ends the run, and later files are not tried.
        if (auto failure = fetchFile(name)) return error(kFilesFailed, {failure->message});
    }
    return std::nullopt;
}

common::Failure Updater::fetchFile(const std::string& name) {
    std::string report;
    bool done = false;
    for (const auto& source : sources_) {
        const std::string url = format(kUrlFormat, {source, name});
        if (auto failure = downloadLastVersion(name, url)) {
            // Each failed source is logged and adds one " - message" line to the report.
            log_->Log(failure->message);
            report += format(kReportLine, {failure->message});
        } else {
            done = true;  // the other sources are still asked
        }
    }
    // Success at any one source is enough. With two sources, where the first fails and the second
    // finds the file current, the file counts as done.
    if (done) return std::nullopt;
    return error(kFileFailed, {name, report});
}

common::Failure Updater::downloadLastVersion(const std::string& local, const std::string& url) {
    auto localLastMod = getLocalLastMod(local);
    if (!localLastMod) return error(kLocalUnreadable, {local, localLastMod.error().message});

    // An unreachable server leaves remote at the reference time, so an existing file is kept
    // unless its write time is earlier than that. A missing file with no remote date is an error.
    Time remote = kReferenceTime;
    if (auto remoteLastMod = getRemoteLastMod(url)) {
        remote = *remoteLastMod;
    } else if (localLastMod->missing) {
        return error(kMissingUnreachable, {local, remoteLastMod.error().message});
    }

    // Strictly older only: equal dates mean no download. A missing file is dated at the reference
    // time, so any later remote date starts the download.
    if (localLastMod->time < remote) {
        // Returned as a failure of this source, so fetchFile logs it and counts it against the
        // file.
        if (auto failure = download(url, local)) return error(kDownloadFailed, {url, failure->message});
    }
    return std::nullopt;
}

common::Result<Updater::LocalLastMod> Updater::getLocalLastMod(const std::string& local) {
    auto written = platform::lastWriteTime(local);
    if (!written) return std::unexpected(written.error());
    // An empty result is taken as a missing file, dated at the reference time.
    if (!*written) return LocalLastMod{kReferenceTime, true};
    return LocalLastMod{**written, false};
}

common::Result<Time> Updater::getRemoteLastMod(const std::string& url) {
    auto response = client_.Head(url);
    if (!response) return std::unexpected(response.error());
    // Any final status other than 200, after redirects, counts as no access.
    if (response->status != 200) return std::unexpected(error(kNoAccess, {url}));
    auto lastModified = response->headers.Last(kLastModified);
    if (!lastModified) return std::unexpected(error(kNoLastModified, {url}));
    // The parse result is returned as it is, so an unreadable date is this source's failure.
    return http::ParseHttpDate(*lastModified);
}

// The body goes to a new file beside the target, which replaces the target
// only once the whole body has arrived (and passed the signature check), so a
// failed download never leaves a broken executable behind.
common::Failure Updater::download(const std::string& url, const std::string& local) {
    // Declared first so that its destructor removes the temp file on every return before Release.
    TempFileSink sink(local);
    auto response = client_.Get(url, sink);
    if (!response) return response.error();
    if (response->status != 200) return error(kGetStatus, {url, response->statusText});
    // Checked after the status: a non-200 reply never tried to make a file, so its CreateError is
    // empty.
    if (sink.CreateError()) return sink.CreateError();
    if (auto failure = checkLength(*response)) return failure;
    // The client sets bodyComplete only after the parser has finished the body.
    if (!response->bodyComplete) return common::Error{"Get \"" + url + "\": the body did not arrive whole"};

    auto temp = sink.Finish();
    if (!temp) return temp.error();
    // The replace comes last, so a bad signature or a failed permission change leaves the old
    // target as it was.
    if (settings_.verifySignature) {
        if (auto failure = platform::verifySignature(*temp)) return error(kBadSignature, {url, failure->message});
    }
    if (auto failure = platform::makeExecutable(*temp)) return failure;
    if (auto failure = platform::replaceFile(*temp, local)) return failure;
    // Release comes only after the replace succeeded; until then, the destructor must still remove
    // the temp file.
    sink.Release();
    log_->Log(format(kDownloaded, {local, url}));
    return std::nullopt;
}

}  // namespace qel::deps
