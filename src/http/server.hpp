#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "http/form.hpp"

namespace qel::http {

struct Request {
    std::string method;
    std::string path;  // percent-decoded and canonical
    std::string contentType;
    std::string body;
    bool bodyTooLarge = false;  // the body was over kMaxFormBody and was not read

    // The form fields of the body: only for POST, PUT and PATCH with a
    // URL-encoded body within the size limit; otherwise none.
    FormFields Form() const;
};

struct Response {
    unsigned status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Sets a header, replacing an earlier value of the same name.
    void SetHeader(const std::string& name, std::string value);
};

using Handler = std::function<void(const Request&, Response&)>;

// HTTP/1.1 server: one thread per connection, keep-alive, HEAD, chunked
// bodies, "Expect: 100-continue". Non-canonical paths get a 301 to the
// canonical one before the handler sees them.
class Server {
public:
    explicit Server(Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the listening socket on every local address of the port.
    common::Failure Listen(std::int64_t port);

    // Accepts and serves connections on a background thread.
    void ServeInBackground();

    // The port actually bound (useful with port 0).
    std::uint16_t Port() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qel::http
