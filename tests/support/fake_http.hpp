#pragma once
// An in-process HTTP/1.1 server for tests of code that makes HTTP requests.
//
//   FakeHttpServer server([](const FakeRequest& r) {
//       if (r.path == "/file") return FakeReply::Text(200, "content");
//       return FakeReply::Text(404, "not here");
//   });
//   client.Get(server.Url("/file"), sink);
//   EXPECT_EQ(server.Count("/file"), 1);
//
// It listens on 127.0.0.1 (port 0 picks a free one), serves every connection
// on a thread of its own with keep-alive, and calls the handler once per
// request, from those threads. The destructor stops it and waits for them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel::testing {

struct FakeRequest {
    std::string method;
    std::string target;  // as sent: "/a?b" or, to a proxy, "http://host/a?b"
    std::string path;    // the target's path, still percent-encoded: "/a"
    std::string query;   // the target's query, still encoded: "b"
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // The last value of a header (name in any case), or "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct FakeReply {
    int status = 200;
    std::string reason;  // empty: the usual phrase of the status
    std::vector<std::pair<std::string, std::string>> headers;  // repeated names are sent repeatedly
    std::string body;    // Content-Length is set from it unless a header sets it
    bool chunked = false;  // send the body with chunked transfer coding

    // A generated body of streamLength bytes: stream(offset) returns the next
    // bytes (at least one); they are sent as they come, never held whole.
    std::uint64_t streamLength = 0;
    std::function<std::string(std::uint64_t offset)> stream;

    // When set, these bytes are written as they stand instead of a reply and
    // the connection is closed: for malformed or cut-short replies.
    std::optional<std::string> raw;

    static FakeReply Text(int status, std::string body);
    static FakeReply Redirect(int status, std::string location);
    static FakeReply Raw(std::string bytes);
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeHttpServer(Handler handler, std::uint16_t port = 0);  // throws when it cannot listen
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    std::string Url(const std::string& pathAndQuery = "/") const;
    // "127.0.0.1:<port>".
    std::string HostPort() const;

    // Requests seen so far for a path (the target's path), and all of them.
    int Count(const std::string& path) const;
    std::vector<FakeRequest> Requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace qel::testing
