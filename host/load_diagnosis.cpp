// Why a pnx.dll does not load, from its file and its runtime's.
#include "load_diagnosis.h"

#include "runtime_inspection.h"

namespace {

// What keeps `file` from loading into a 32-bit process as a DLL; empty when nothing does.
std::string imageProblem(const ModuleFile& file, const RuntimeInspection& inspection) {
    if (!inspection.readable()) {
        return file.path + " is not a DLL (" + inspection.damage + ")";
    }
    if (inspection.pe32Plus || inspection.machine != kMachineI386) {
        return file.path + " is a 64-bit DLL" +
               (inspection.dll ? std::string() : std::string(" (an executable)")) +
               "; pnx-host is 32-bit and loads only 32-bit i386 DLLs";
    }
    if (!inspection.dll) {
        return file.path + " is not a DLL (an executable)";
    }
    return "";
}

RuntimeInspection inspect(const ModuleFile& file) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the file's bytes as bytes
    return inspectRuntime(reinterpret_cast<const unsigned char*>(file.bytes.data()),
                          file.bytes.size());
}

} // namespace

std::string diagnoseLoad(const ModuleFile& pnx, const ModuleFile& runtime) {
    if (!pnx.present) {
        return pnx.path + " cannot be read: " + pnx.readError;
    }
    if (std::string problem = imageProblem(pnx, inspect(pnx)); !problem.empty()) {
        return problem;
    }
    if (!runtime.present) {
        return "steam_api.dll, which pnx.dll needs, is missing: no file " + runtime.path;
    }
    const RuntimeInspection inspection = inspect(runtime);
    if (std::string problem = imageProblem(runtime, inspection); !problem.empty()) {
        return "its steam_api.dll: " + problem;
    }
    if (!inspection.missingExports.empty()) {
        std::string missing;
        for (const std::string& name : inspection.missingExports) {
            missing += (missing.empty() ? "" : ", ") + name;
        }
        return "its steam_api.dll (" + runtime.path + ") lacks exports pnx.dll imports: " + missing;
    }
    return "";
}
