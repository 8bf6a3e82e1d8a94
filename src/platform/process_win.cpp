/*
 * Starts and controls child processes on Windows. Start builds the child's three standard handles,
 * its environment block and its quoted command line, limits what the child inherits to those
 * handles, and keeps only the process handle, its id and the write end of an optional stdin pipe
 * in a State. Wait, WaitFor, Terminate, WriteStdin, CloseStdin and Id all read that State, so they
 * need a Process made by Start and not moved from. FindExecutable looks a name up as given and
 * then along PATH, and exitNow ends the current process at once.
 */
#include "platform/process.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/win_util.hpp"

namespace qel::platform {

// Ending our own process with TerminateProcess runs no exit handlers or static destructors;
// ExitProcess runs only if that call returns.
void exitNow(int status) {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status));  // not reached
}

// Owns the child's process handle and the parent's end of the stdin pipe, both closed by the
// destructor; id stays 0 and the handles null until Start fills them.
struct Process::State {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE stdinWrite = nullptr;
};

namespace {
// GetLastError is read inside, so this must be called right after the failing call, before
// anything that could reset the last error.
std::string lastErrorText(const std::string& what) { return what + ": " + win::systemMessage(::GetLastError()); }

// An inheritable handle for one standard stream of the child; null on failure.
HANDLE openStream(const Stream& stream, DWORD which, bool input, HANDLE pipeRead) {
    // Handles made here are inheritable, so the child can receive them through
    // STARTF_USESTDHANDLES.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    switch (stream.kind) {
        case Stream::Kind::Inherit: {
            HANDLE own = ::GetStdHandle(which);
            HANDLE copy = nullptr;
            // The child gets an inheritable duplicate of our handle, not our handle itself; if we
            // have no standard handle of that kind, the child gets none.
            if (own && own != INVALID_HANDLE_VALUE &&
                ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                                  DUPLICATE_SAME_ACCESS))
                return copy;
            return nullptr;
        }
        case Stream::Kind::Null:
        case Stream::Kind::File: {
            // Null opens the NUL device through the same path as a file. Input opens an existing
            // file for reading; output creates the file or truncates it.
            const std::wstring path = stream.kind == Stream::Kind::Null ? L"NUL" : win::widen(stream.file);
            HANDLE h = ::CreateFileW(path.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     input ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            return h == INVALID_HANDLE_VALUE ? nullptr : h;
        }
        case Stream::Kind::Pipe:
            // Only stdin can be a pipe: for input the read end made by Start is passed on, while
            // Pipe on stdout or stderr leaves the child without that handle.
            return input ? pipeRead : nullptr;
    }
    return nullptr;
}

// The child's environment block: ours, with the given names set on top.
// Names are compared without regard to case, as Windows does.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& overrides) {
    auto upper = [](std::wstring s) {
        for (auto& c : s) c = static_cast<wchar_t>(::towupper(c));
        return s;
    };
    // Keying on the upper-cased name merges names that differ only in case, and the block comes
    // out ordered by those keys.
    std::map<std::wstring, std::wstring> entries;  // upper-cased name -> "Name=value"
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            // Searching from index 1 keeps a leading '=' as part of the name, so such entries are
            // not cut to an empty name.
            auto eq = entry.find(L'=', 1);
            entries[upper(entry.substr(0, eq))] = entry;
        }
        ::FreeEnvironmentStringsW(block);
    }
    // An override replaces an inherited entry of the same name in any case, and of two overrides
    // the later wins; for example Path=x over PATH=y leaves only Path=x.
    for (const auto& [name, value] : overrides) entries[upper(win::widen(name))] = win::widen(name + "=" + value);
    std::wstring out;
    for (const auto& [key, entry] : entries) {
        out += entry;
        out += L'\0';
    }
    // This second null after the last entry's own terminator ends the block.
    out += L'\0';
    return out;
}
}  // namespace

// On failure every handle made so far is closed and the error names the step that failed; on
// success the parent closes its copies of the stream handles.
common::Result<Process> Process::Start(const Launch& launch) {
    auto state = std::make_unique<State>();
    HANDLE pipeRead = nullptr;
    if (launch.in.kind == Stream::Kind::Pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // The read end is inheritable for the child; the write end is made non-inheritable next,
        // or the child would hold its own stdin open and never see end of input.
        if (!::CreatePipe(&pipeRead, &state->stdinWrite, &inherit, 0)) return common::fail(lastErrorText("pipe"));
        ::SetHandleInformation(state->stdinWrite, HANDLE_FLAG_INHERIT, 0);
    }
    // A stream that cannot be opened stays null here, and the child starts without it rather than
    // Start failing.
    HANDLE streams[3] = {openStream(launch.in, STD_INPUT_HANDLE, true, pipeRead),
                         openStream(launch.out, STD_OUTPUT_HANDLE, false, nullptr),
                         openStream(launch.err, STD_ERROR_HANDLE, false, nullptr)};
    // These are the parent's copies, including the pipe's read end when stdin is a pipe.
    auto closeStreams = [&] {
        for (HANDLE h : streams)
            if (h) ::CloseHandle(h);
    };

    // Only these three handles reach the child, whatever else is inheritable.
    HANDLE list[3];
    // Null entries are left out, so the list holds zero to three valid handles.
    DWORD listed = 0;
    for (HANDLE h : streams)
        if (h) list[listed++] = h;
    // The first call only reports the buffer size for a list of one attribute; the second builds
    // the list in that buffer.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeStorage(size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    // When haveList is false, the child starts with plain startup info and inherits every
    // inheritable handle of ours.
    bool haveList = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                    (listed == 0 || ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                                                listed * sizeof(HANDLE), nullptr, nullptr));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0];
    startup.StartupInfo.hStdOutput = streams[1];
    startup.StartupInfo.hStdError = streams[2];
    if (haveList) startup.lpAttributeList = attributes;

    // CreateProcessW takes one string, so program and args are quoted into it; the program is also
    // passed on its own, so no search along PATH happens.
    std::wstring commandLine = win::widen(WindowsCommandLine(launch.program, launch.args));
    std::wstring program = win::widen(launch.program);
    std::wstring directory = launch.workingDirectory ? win::widen(*launch.workingDirectory) : std::wstring();
    std::wstring environment = environmentBlock(launch.environment);
    PROCESS_INFORMATION info{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    // Inheritance must be TRUE for the standard handles to reach the child at all; the attribute
    // list narrows it. commandLine.data() is writable, as CreateProcessW requires.
    BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                    environment.data(), launch.workingDirectory ? directory.c_str() : nullptr,
                                    &startup.StartupInfo, &info);
    // The error text is taken before the cleanup below, whose calls may overwrite the last error.
    const std::string failure = started ? std::string() : lastErrorText("exec " + launch.program);
    if (haveList) ::DeleteProcThreadAttributeList(attributes);
    closeStreams();
    if (!started) {
        if (state->stdinWrite) ::CloseHandle(state->stdinWrite);
        return common::fail(failure);
    }
    ::CloseHandle(info.hThread);
    state->process = info.hProcess;
    state->id = info.dwProcessId;
    return Process(std::move(state));
}

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

// A moved-from Process has no state and closes nothing.
Process::~Process() {
    if (!state_) return;
    if (state_->stdinWrite) ::CloseHandle(state_->stdinWrite);
    if (state_->process) ::CloseHandle(state_->process);
}

common::Result<int> Process::Wait() {
    // Blocks until the child exits; any other result, such as WAIT_FAILED, becomes an error.
    if (::WaitForSingleObject(state_->process, INFINITE) != WAIT_OBJECT_0) return common::fail(lastErrorText("wait"));
    DWORD code = 0;
    if (!::GetExitCodeProcess(state_->process, &code)) return common::fail(lastErrorText("wait"));
    return static_cast<int>(code);
}

std::optional<int> Process::WaitFor(std::chrono::milliseconds timeout) {
    // Returns nullopt both when the time runs out and when Wait fails, so callers cannot tell the
    // two apart.
    if (::WaitForSingleObject(state_->process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    auto code = Wait();
    return code ? std::optional<int>(*code) : std::nullopt;
}

// The handle stays open until the Process goes, so its id cannot be reused meanwhile.
common::Failure Process::Terminate() {
    // A zero timeout only tests whether the child has already exited; a running child is ended
    // with exit code 1.
    if (::WaitForSingleObject(state_->process, 0) == WAIT_OBJECT_0)
        return common::Error{"os: process already finished"};
    if (!::TerminateProcess(state_->process, 1)) return common::Error{lastErrorText("TerminateProcess")};
    return std::nullopt;
}

bool Process::WriteStdin(std::string_view bytes) {
    // Fails at once when stdin was not a pipe or has already been closed.
    return state_->stdinWrite && win::writeAll(state_->stdinWrite, bytes);
}

void Process::CloseStdin() {
    // Closing the write end gives the child end of input; resetting it stops the destructor from
    // closing it a second time.
    if (state_->stdinWrite) ::CloseHandle(state_->stdinWrite);
    state_->stdinWrite = nullptr;
}

long Process::Id() const { return static_cast<long>(state_->id); }

// A name that exists as a file is returned as given, even if relative; a name holding a slash,
// backslash or colon is never searched along PATH. Otherwise the first PATH directory holding the
// name wins, and no extension is added.
std::optional<std::string> FindExecutable(const std::string& name) {
    auto usable = [](const std::wstring& path) {
        DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (usable(win::widen(name))) return name;
    if (name.find_first_of("\\/:") != std::string::npos) return std::nullopt;
    // The first call returns the size including the terminator, the second the length without it,
    // so the resize drops the trailing null; an unset PATH gives size 0 and an empty search.
    DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    if (size) path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::wstring_view dirs = path;
    const std::wstring wideName = win::widen(name);
    while (!dirs.empty()) {
        auto semicolon = dirs.find(L';');
        std::wstring dir(dirs.substr(0, semicolon));
        // Empty entries, as from ';;', are skipped; a backslash is added only when missing, so
        // C:\bin and tool give C:\bin\tool.
        if (!dir.empty()) {
            if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
            if (usable(dir + wideName)) return win::narrow(dir + wideName);
        }
        if (semicolon == std::wstring_view::npos) break;
        dirs.remove_prefix(semicolon + 1);
    }
    return std::nullopt;
}

}  // namespace qel::platform
