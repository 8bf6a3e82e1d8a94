#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/logging.hpp"

// PDF printing through the viewer "spdf.exe" in silent print mode.
namespace qel::pdfprinter {

// The module state: the printer name and the logger, behind one lock that is
// never held while a viewer runs, so PDF jobs print side by side.
class PdfPrinter {
public:
    void SetLogOutput(common::Writer& out);

    // Stores the Windows printer for later jobs; the empty name is refused.
    common::Failure SetPrinterName(const std::string& name);
    std::string PrinterName();

    // Runs the viewer on the file and waits for it; an error unless it exits
    // with status 0. The file is neither read nor removed.
    common::Failure Print(const std::string& file);

private:
    common::Failure printOnWindows(const std::string& file);

    std::mutex lock_;
    std::string printerName_;
    std::shared_ptr<common::Logger> log_ = common::DefaultLogger();
};

// Empty, or "DEFAULT" in any case, means the Windows default printer.
bool usingDefaultPrinter(const std::string& printerName);

// The viewer's arguments after its own name.
std::vector<std::string> viewerArguments(const std::string& printerName, const std::string& file);

}  // namespace qel::pdfprinter
