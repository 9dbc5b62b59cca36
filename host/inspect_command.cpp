// pnx-host inspect: the file's image format, the exports pnx.dll imports, the interface
// versions it holds, the remote-storage layout pnx.dll will use with it, and a verdict.
#include "inspect_command.h"

#include "host_failure.h"
#include "local_files.h"
#include "output_format.h"
#include "runtime_inspection.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string machineName(uint16_t machine) {
    if (machine == kMachineI386) {
        return "i386";
    }
    if (machine == 0x8664) {
        return "x86-64";
    }
    char text[16];
    std::snprintf(text, sizeof text, "machine 0x%04x", machine);
    return text;
}

} // namespace

RuntimeInspection inspectRuntimeFile(const std::string& path, const std::string& who) {
    std::string bytes;
    if (!readLocalFile(path, bytes)) {
        throw Failure{who + ": cannot read " + shown(path) + ": " + std::strerror(errno),
                      kRunError};
    }
    RuntimeInspection inspection =
        inspectRuntime(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (!inspection.readable()) {
        throw Failure{who + ": " + shown(path) + ": " + inspection.damage, kRunError};
    }
    return inspection;
}

int inspectCommand(const std::string& path) {
    const RuntimeInspection inspection = inspectRuntimeFile(path, "inspect");
    std::printf("runtime: %s\n", shown(path).c_str());
    std::printf("image: %s %s for %s\n", inspection.pe32Plus ? "PE32+ (64-bit)" : "PE32 (32-bit)",
                inspection.dll ? "DLL" : "executable", machineName(inspection.machine).c_str());
    if (inspection.missingExports.empty()) {
        std::printf("exports: all ten names pnx.dll imports\n");
    } else {
        std::string missing;
        for (const std::string& name : inspection.missingExports) {
            missing += (missing.empty() ? "" : ", ") + name;
        }
        std::printf("exports: %zu of the ten names pnx.dll imports; missing: %s\n",
                    kImportedNameCount - inspection.missingExports.size(), missing.c_str());
    }
    if (inspection.interfaceVersions.empty()) {
        std::printf("interface versions: none\n");
    } else {
        std::printf("interface versions:\n");
        for (const std::string& version : inspection.interfaceVersions) {
            std::printf("  %s\n", version.c_str());
        }
    }
    const std::string build = fittingBuild(inspection);
    if (build == "sdk-1.37/pnx.dll" || build == kFlatBuild || build == kFlatBuild64) {
        // These builds name the remote-storage version they want: nothing is searched for, the
        // layout is the one the library's rule gives that version.
        const int32_t version = build == "sdk-1.37/pnx.dll" ? pnx::kClientBuildRemoteStorageVersion
                                                            : pnx::kFlatBuildRemoteStorageVersion;
        const char layout = pnx::namedRemoteStorage(version).layout->name;
        const std::string what = build == "sdk-1.37/pnx.dll" ? "the build for runtimes of SDK 1.37"
                                 : build == kFlatBuild64
                                     ? "the 64-bit flat build, for runtimes of SDK 1.60 on"
                                     : "the flat build, for runtimes of SDK 1.60 on";
        std::printf("remote-storage layout: %c (%s asks for version %03d)\n", layout, build.c_str(),
                    version);
        std::printf("verdict: can host %s, %s (remote-storage layout %c, asked for by version "
                    "%03d)\n",
                    build.c_str(), what.c_str(), layout, version);
        return 0;
    }
    const pnx::RemoteStorageLayout& layout =
        pnx::chooseRemoteStorageLayout(inspection.remoteStorage);
    const std::string reason = layoutReason(inspection);
    std::printf("remote-storage layout: %c (%s)\n", layout.name, reason.c_str());
    const std::string problem = hostingProblem(inspection);
    if (problem.empty()) {
        std::printf("verdict: can host pnx.dll (remote-storage layout %c, %s)\n", layout.name,
                    reason.c_str());
        return 0;
    }
    // What the later builds would miss, where the runtime is of a kind they are made for.
    const auto listed = [](const std::vector<std::string>& names) {
        std::string list;
        for (const std::string& name : names) {
            list += (list.empty() ? "" : ", ") + name;
        }
        return list;
    };
    std::string nor;
    if (inspection.lacksOnlyAccessors() && !inspection.pe32Plus) {
        if (!inspection.missingClientExports.empty()) {
            nor += "; nor sdk-1.37/pnx.dll: missing exports " +
                   listed(inspection.missingClientExports);
        }
        nor += std::string("; nor ") + kFlatBuild + ": missing exports " +
               listed(inspection.missingFlatExports);
    }
    if (inspection.pe32Plus) {
        nor += std::string("; nor ") + kFlatBuild64 + ", the 64-bit flat build: " +
               (inspection.machine != kMachineAmd64 ? "not an x86-64 image"
                : !inspection.dll                   ? "an executable, not a DLL"
                                  : "missing exports " + listed(inspection.missingFlatExports));
    }
    std::printf("verdict: cannot host pnx.dll: %s%s\n", problem.c_str(), nor.c_str());
    return kRunError;
}
