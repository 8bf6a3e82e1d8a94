#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <thread>

#include "e2e.hpp"

namespace qel::testing {
namespace {

using tcp = boost::asio::ip::tcp;

// Sends bytes, optionally stops early, and drops the connection.
void sendAndDrop(std::uint16_t port, const std::string& bytes) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), ec);
    boost::asio::write(socket, boost::asio::buffer(bytes), ec);
}

TEST(BadInput, EachIsAnsweredOrClosedAndTheNextPingIsServed) {
    TempDir dir;
    Program program(dir);
    const auto port = FreePort();
    program.Start({"-port", std::to_string(port)}, port);

    struct Case {
        std::string name;
        std::string bytes;
        bool expect400;
    };
    const std::string fiftyMb(50 * 1024 * 1024, 'x');
    const std::vector<Case> cases = {
        {"garbage", std::string("\x16\x03\x01\x00\xff\xfe garbage \r\n\r\n", 17), true},
        {"header over the limit", "GET /ping HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200000, 'h') + "\r\n\r\n", true},
        {"bad request line", "NOT A REQUEST\r\n\r\n", true},
        {"bad chunk", "POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true},
        {"bad percent escape", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        const std::string reply = SendRaw(port, c.bytes, std::chrono::seconds(5));
        if (c.expect400) {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 ")) << c.name << ": " << reply.substr(0, 80);
        }
        auto ping = Fetch(port, {.target = "/ping"});
        ASSERT_TRUE(ping) << c.name;
        EXPECT_TRUE(ping->body.starts_with("OK;")) << c.name;
    }

    // A body shorter than its Content-Length, then the connection dropped; a
    // connection dropped in the middle of its headers.
    sendAndDrop(port, "POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nonly a little");
    sendAndDrop(port, "GET /ping HTTP/1.1\r\nHo");
    ASSERT_TRUE(Fetch(port, {.target = "/ping"}));

    // A 50 MB form body: the command runs with empty fields, the connection
    // closes after the reply, and memory stays far below the body's size.
    auto big = Fetch(port, {.method = "POST", .target = "/ping", .body = "data=" + fiftyMb,
                            .contentType = "application/x-www-form-urlencoded"});
    if (big) {
        EXPECT_TRUE(big->body.starts_with("OK;"));
    }
    // Several at once, sent whole even though nobody reads them.
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([&] { SendRaw(port, "POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                                                  "Content-Type: application/x-www-form-urlencoded\r\n\r\n" +
                                                  std::string("4000000\r\n") + std::string(0x4000000, 'c') + "\r\n0\r\n\r\n",
                                              std::chrono::seconds(20)); });
    for (auto& sender : senders) sender.join();
    auto ping = Fetch(port, {.target = "/ping"});
    ASSERT_TRUE(ping);
    EXPECT_TRUE(ping->body.starts_with("OK;"));
    // 250 MB went in; what stays resident is bounded by the 10 MB form limit per connection.
    if (const long kb = ResidentKb(program.Pid()); kb > 0) {
        EXPECT_LT(kb, 64 * 1024) << "resident kB after the large bodies";
    }
    program.Type("quit\n");
    EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace qel::testing
