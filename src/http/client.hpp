#pragma once
// HTTP/1.1 client for plain GET and HEAD: a 30 s limit on reaching the
// server and no other, up to 10 redirects, the environment's proxy, gzip
// asked for and undone, bodies streamed to a sink in bounded pieces.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "platform/file.hpp"

namespace qel::http {

// Header fields in arrival order; names are compared without regard to case.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    void Add(std::string name, std::string value);
    // The value of the last field of that name; nothing when there is none.
    std::optional<std::string> Last(std::string_view name) const;
    // Every value of that name, in arrival order.
    std::vector<std::string> All(std::string_view name) const;
    bool Has(std::string_view name) const { return Last(name).has_value(); }
    const std::vector<Field>& Fields() const { return fields_; }

private:
    std::vector<Field> fields_;
};

// The final response (after redirects). Headers are those the server sent,
// so with a gzip body Content-Length and Content-Encoding describe the bytes
// on the wire, not the decoded bytes the sink received.
struct ClientResponse {
    int status = 0;
    std::string statusText;  // as sent: "404 Not Found"
    Headers headers;
    std::string url;             // the URL that gave this response
    std::uint64_t bodyBytes = 0; // bytes handed to the sink (decoded)
    bool bodyComplete = false;   // the body was read to its end (never for HEAD or a skipped body)
};

// Receives a GET body piece by piece (each piece at most kBodyChunk bytes).
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once with the final response, before any body byte. Returning
    // false leaves the body unread: the connection is dropped and Get
    // returns the response with bodyComplete false.
    virtual bool WantBody(const ClientResponse& head) {
        (void)head;
        return true;
    }
    // An error stops the transfer; Get returns it unchanged.
    virtual common::Failure Write(std::string_view chunk) = 0;
};

inline constexpr std::size_t kBodyChunk = 64 * 1024;

// A sink made of a function (a lambda that appends to a file, a counter, ...).
class FunctionSink : public BodySink {
public:
    using WriteFn = std::function<common::Failure(std::string_view)>;
    explicit FunctionSink(WriteFn write) : write_(std::move(write)) {}
    common::Failure Write(std::string_view chunk) override { return write_(chunk); }

private:
    WriteFn write_;
};

// Takes the response, never the body (a reachability test, for example).
class SkipBody : public BodySink {
public:
    bool WantBody(const ClientResponse&) override { return false; }
    common::Failure Write(std::string_view) override { return std::nullopt; }
};

// Writes the body into a file that it creates or truncates, only once the
// response arrived and only when accept(response) says so (by default: any
// status). Open() tells whether the file was made; CreateError() why not.
class FileSink : public BodySink {
public:
    using AcceptFn = std::function<bool(const ClientResponse&)>;
    explicit FileSink(std::string path, AcceptFn accept = {})
        : path_(std::move(path)), accept_(std::move(accept)) {}

    bool WantBody(const ClientResponse& head) override;
    common::Failure Write(std::string_view chunk) override;
    void Close() { file_.reset(); }

    bool Open() const { return file_.has_value(); }
    const std::optional<common::Error>& CreateError() const { return createError_; }

private:
    std::string path_;
    AcceptFn accept_;
    std::optional<platform::SharedFile> file_;
    std::optional<common::Error> createError_;
};

// Proxy settings as the environment gives them.
struct ProxySettings {
    std::string httpProxy;  // "host:port" or "http://host:port"; empty: no proxy
    std::string noProxy;    // comma-separated host names or domain suffixes; "*": none
};

// Reads http_proxy/HTTP_PROXY and no_proxy/NO_PROXY through getenv (the
// lower-case name wins when both are set).
ProxySettings ReadProxySettings(const std::function<std::optional<std::string>(const char*)>& getenv);
ProxySettings ProxySettingsFromEnvironment();

// Whether a request to host goes through a proxy, given no_proxy. Loopback
// targets (localhost, 127.0.0.0/8, ::1) never do.
bool ShouldUseProxy(std::string_view host, std::string_view noProxy);

struct ClientOptions {
    ProxySettings proxy;
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);  // resolve + connect
    int maxRedirects = 10;
};

class Client {
public:
    Client();  // proxy from the environment, defaults otherwise
    explicit Client(ClientOptions options) : options_(std::move(options)) {}

    common::Result<ClientResponse> Head(std::string_view url) const;
    common::Result<ClientResponse> Get(std::string_view url, BodySink& sink) const;

private:
    ClientOptions options_;
};

// One request with a client set up from the environment at the call.
common::Result<ClientResponse> Head(std::string_view url);
common::Result<ClientResponse> Get(std::string_view url, BodySink& sink);

// Builds "scheme://hostPort/seg1/seg2?k1=v1&k2=v2" without pasting text:
// hostPort must be a host (name, IPv4 or [IPv6]) with an optional ":port"
// and nothing else; segments are percent-encoded as path segments; keys and
// values are form-encoded ("+" travels as %2B, a blank as "+"). With no
// segments the path is "/".
common::Result<std::string> BuildUrl(std::string_view scheme, std::string_view hostPort,
                                     const std::vector<std::string>& segments,
                                     const std::vector<std::pair<std::string, std::string>>& query = {});

}  // namespace qel::http
