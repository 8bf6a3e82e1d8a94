/*
 * Provides the test doubles: a loopback TCP sink that acts as a network printer, readers for the
 * run folders the fake viewer and browser leave behind, and scoped changes to the environment and
 * the working directory. The sink keeps its sockets, buffer and queue on one Boost.Asio thread,
 * which its constructor starts. Tests reach it only in two ways: through Release, which posts onto
 * that thread, and through counters that a mutex guards and a condition variable signals, which
 * WaitAccepted and WaitReceived block on. Every async handler holds a shared_ptr to Impl, so the
 * destructor stops the loop, ends those handlers with errors and runs the loop once more to drain
 * them. The recorded-call readers walk numbered run folders from 0 and stop at the first one with
 * no done marker.
 */
#include "fakes.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace qel::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

// Everything but the counters runs on the sink's one I/O thread.
struct TcpSink::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Options o) : options(o) {}

    Options options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer timer{io};
    // Accepted sockets not yet read, oldest first; readNext takes from the front, which is what
    // keeps connections read in accept order.
    std::deque<std::shared_ptr<tcp::socket>> waiting;
    // The one connection being read, or null when idle; readNext starts a new one only when this
    // is null.
    std::shared_ptr<tcp::socket> current;
    // Bytes of the current connection so far, moved into received when its read ends.
    std::string data;
    // Read buffer, sized to Options::readSize by the constructor, so each read takes at most that
    // many bytes.
    std::vector<char> chunk;
    // While true, readNext starts nothing, so accepted connections stay unread and their writers
    // block once the socket buffers fill.
    bool held = false;
    std::thread thread;

    // Guards only accepted and received, the two fields that test threads read.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::size_t accepted = 0;
    std::vector<std::string> received;

    // Each completed accept queues the socket, counts it, wakes waiters, starts reading if idle
    // and re-arms itself; an error, as when the destructor closes the acceptor, ends the chain.
    void accept() {
        acceptor.async_accept([self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;  // closed
            self->waiting.push_back(std::make_shared<tcp::socket>(std::move(socket)));
            {
                std::lock_guard guard(self->lock);
                ++self->accepted;
            }
            self->changed.notify_all();
            self->readNext();
            self->accept();
        });
    }

    void readNext() {
        if (current || held || waiting.empty()) return;
        current = waiting.front();
        waiting.pop_front();
        data.clear();
        read();
    }

    // Reads one chunk at a time: with no pause the handler calls read again at once, otherwise
    // after a timer. Any error, end of stream included, files the connection's bytes in received
    // and moves on to the next waiting socket.
    void read() {
        current->async_read_some(asio::buffer(chunk), [self = shared_from_this()](boost::system::error_code ec,
                                                                                  std::size_t n) {
            // Appended before the error check so that bytes delivered together with the final
            // error are kept.
            self->data.append(self->chunk.data(), n);
            if (ec) {  // the end of the connection (or a reset): the job is over
                {
                    std::lock_guard guard(self->lock);
                    self->received.push_back(std::move(self->data));
                }
                self->changed.notify_all();
                self->current.reset();
                self->readNext();
                return;
            }
            // With a pause of 10 ms and a readSize of 1024, the sink drains at most 1024 bytes per
            // 10 ms, which slows the writer.
            if (self->options.pause.count() == 0) return self->read();
            self->timer.expires_after(self->options.pause);
            // The wait's error is ignored: read runs anyway, and if the socket was closed its own
            // error then ends the connection.
            self->timer.async_wait([self](boost::system::error_code) { self->read(); });
        });
    }
};

TcpSink::TcpSink() : TcpSink(Options{}) {}

// Binds to port 0 on loopback so the system picks a free port, which port() reads back. The
// receive buffer is set on the acceptor before bind and listen so that the sockets it accepts
// start with that size. The first accept is queued before the I/O thread starts.
TcpSink::TcpSink(Options options) : impl_(std::make_shared<Impl>(options)) {
    impl_->held = options.held;
    impl_->chunk.resize(options.readSize);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(endpoint.protocol());
    if (options.receiveBuffer)
        impl_->acceptor.set_option(asio::socket_base::receive_buffer_size(*options.receiveBuffer));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen(asio::socket_base::max_listen_connections);
    impl_->accept();
    // The lambda holds its own reference to Impl, so the running thread never outlives the object
    // it uses.
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

// Stopping and joining first leaves this thread as the only one touching Impl, so the fields below
// can be changed directly instead of posted.
TcpSink::~TcpSink() {
    impl_->io.stop();
    impl_->thread.join();
    // Queued handlers hold the sink alive: end them with errors so it can go.
    boost::system::error_code ec;
    // Keeps readNext from starting a queued socket while the aborted handlers run.
    impl_->held = true;
    impl_->waiting.clear();
    impl_->acceptor.close(ec);
    impl_->timer.cancel();
    if (impl_->current) impl_->current->close(ec);
    // run after stop needs restart; this run returns once every handler ended by the closes above
    // has run and dropped its reference.
    impl_->io.restart();
    impl_->io.run();
}

// Reads the port the system chose at bind time.
std::uint16_t TcpSink::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string TcpSink::address() const { return "127.0.0.1:" + std::to_string(port()); }

// Posted so that held and the queue change only on the I/O thread; returns before any reading has
// started.
void TcpSink::Release() {
    asio::post(impl_->io, [impl = impl_] {
        impl->held = false;
        impl->readNext();
    });
}

std::size_t TcpSink::Accepted() const {
    std::lock_guard guard(impl_->lock);
    return impl_->accepted;
}

std::vector<std::string> TcpSink::Received() const {
    std::lock_guard guard(impl_->lock);
    return impl_->received;
}

// Returns false if the timeout passes first. The predicate is checked under the lock, so a notify
// that came before the wait is not missed.
bool TcpSink::WaitAccepted(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(impl_->lock);
    return impl_->changed.wait_for(guard, timeout, [&] { return impl_->accepted >= count; });
}

bool TcpSink::WaitReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(impl_->lock);
    return impl_->changed.wait_for(guard, timeout, [&] { return impl_->received.size() >= count; });
}

fs::path FakeViewer() { return QEL_FAKE_VIEWER; }

namespace {
// The argument vectors a fake recorded under dir/folder/<n>, in run order.
std::vector<std::vector<std::string>> recordedCalls(const fs::path& dir, const char* folder) {
    std::vector<std::vector<std::string>> calls;
    // Runs are numbered from 0; the first folder without a done file ends the list, so a run after
    // a gap is never seen.
    for (int n = 0;; ++n) {
        const fs::path call = dir / folder / std::to_string(n);
        if (!fs::exists(call / "done")) break;
        // The args file holds a count line and then one argument per line. Binary mode keeps CRs,
        // so one is stripped from each line's end: "2\na\r\nb\n" gives {"a", "b"}.
        std::ifstream in(call / "args", std::ios::binary);
        std::size_t count = 0;
        std::string line;
        std::getline(in, line);
        std::istringstream(line) >> count;
        std::vector<std::string> args;
        // Stops at the count or at end of file, so a short file gives fewer arguments; an
        // unparsable count line leaves count at 0 and no arguments.
        while (args.size() < count && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            args.push_back(line);
        }
        calls.push_back(std::move(args));
    }
    return calls;
}
}  // namespace

std::vector<std::vector<std::string>> ViewerCalls(const fs::path& dir) { return recordedCalls(dir, "spdf-calls"); }

fs::path FakeBrowser() { return QEL_FAKE_BROWSER; }

std::vector<std::vector<std::string>> BrowserCalls(const fs::path& dir) { return recordedCalls(dir, "browser-calls"); }

bool BrowserExited(const fs::path& dir, int run) {
    // A missing run folder also gives false.
    return fs::exists(dir / "browser-calls" / std::to_string(run) / "exited");
}

std::vector<std::string> ViewerPrinted(const fs::path& dir) {
    std::vector<std::string> printed;
    for (int n = 0;; ++n) {
        const fs::path call = dir / "spdf-calls" / std::to_string(n);
        if (!fs::exists(call / "done")) break;
        std::ifstream in(call / "printed", std::ios::binary);
        // A run with no printed file yields an empty string, so there is still one entry per run.
        printed.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return printed;
}

namespace {
// With no value the variable is removed. On Windows, _putenv_s with an empty value removes it too,
// so an empty string cannot be set there.
void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // Saves any earlier value before overwriting it, so the destructor can put it back.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setEnv(name_, value);
}

ScopedEnv::ScopedEnv(std::string name, std::nullopt_t) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setEnv(name_, std::nullopt);
}

// Restores the saved value, or unsets the variable if it was absent at construction.
ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

// old_ is read before the change; a bad dir throws from fs::current_path, so the constructor fails
// with nothing to undo.
ScopedWorkingDirectory::ScopedWorkingDirectory(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code ec;
    // The error_code overload keeps a failed restore, such as a folder that was removed, from
    // throwing out of a destructor.
    fs::current_path(old_, ec);
}

}  // namespace qel::testing
