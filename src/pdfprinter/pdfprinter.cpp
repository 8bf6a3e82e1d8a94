/*
 * Prints a PDF by running the "spdf.exe" viewer in silent mode and waiting for it to exit. The
 * printer name and the logger sit behind one mutex. Print takes a copy of the name under that
 * lock, so the lock is free again before the viewer starts. An empty name or "DEFAULT" in any
 * letter case selects "-print-to-default"; any other name is passed after "-print-to".
 */
#include "pdfprinter/pdfprinter.hpp"

#include "platform/process.hpp"

namespace qel::pdfprinter {

namespace {
constexpr std::string_view kLoggerName = "docprinter";
constexpr std::string_view kViewer = "spdf.exe";
constexpr std::string_view kDefaultPrinter = "DEFAULT";
constexpr std::string_view kInvalidName = "pdfprinter.SetPrinterName: la stampante specificata non è valido";

// Folds only ASCII A–Z, so "Default" matches "DEFAULT", while non-ASCII letters must match byte
// for byte.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
}  // namespace

bool usingDefaultPrinter(const std::string& printerName) {
    // Both "" and "default" select the default printer; "HP-Ufficio" does not.
    return printerName.empty() || equalsIgnoringCase(printerName, kDefaultPrinter);
}

std::vector<std::string> viewerArguments(const std::string& printerName, const std::string& file) {
    // "" with "a.pdf" gives {"-silent", "-print-to-default", "a.pdf"}; "HP1" gives {"-silent",
    // "-print-to", "HP1", "a.pdf"}.
    if (usingDefaultPrinter(printerName)) return {"-silent", "-print-to-default", file};
    return {"-silent", "-print-to", printerName, file};
}

void PdfPrinter::SetLogOutput(common::Writer& out) {
    std::lock_guard guard(lock_);
    log_ = common::NewLogger(out, kLoggerName);
}

common::Failure PdfPrinter::SetPrinterName(const std::string& name) {
    // The log line is written before the check, so a refused empty name is logged too.
    log_->Log("impostazione della stampante su '" + name + "'\n");
    if (name.empty()) return common::Error{std::string(kInvalidName)};
    std::lock_guard guard(lock_);
    printerName_ = name;
    return std::nullopt;
}

std::string PdfPrinter::PrinterName() {
    std::lock_guard guard(lock_);
    // Returns a copy, so the caller keeps using the name after the lock is released.
    return printerName_;
}

common::Failure PdfPrinter::Print(const std::string& file) { return printOnWindows(file); }

common::Failure PdfPrinter::printOnWindows(const std::string& file) {
    // Looked up on each job, so a viewer placed in PATH or the working directory after start-up is
    // still found.
    const auto viewer = platform::FindExecutable(std::string(kViewer));
    if (!viewer)
        return common::Error{"\"" + std::string(kViewer) +
                             "\": executable file not found in the working directory or in PATH"};
    // One read of the name decides both the argument list and the name passed.
    // Our own environment, working directory and console streams.
    platform::Launch launch{
        .program = *viewer,
        .args = viewerArguments(PrinterName(), file),
        .workingDirectory = std::nullopt,
        .environment = {},
        .in = platform::Stream::inherit(),
        .out = platform::Stream::inherit(),
        .err = platform::Stream::inherit(),
    };
    // No lock is held from here on, so other jobs and SetPrinterName run while this viewer prints.
    auto process = platform::Process::Start(launch);
    if (!process) return process.error();
    auto status = process->Wait();
    if (!status) return status.error();
    // A viewer that exits with status 1 gives the error "exit status 1".
    if (*status != 0) return common::Error{"exit status " + std::to_string(*status)};
    return std::nullopt;
}

}  // namespace qel::pdfprinter
