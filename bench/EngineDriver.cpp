// A small driver that runs the protect and unlock workers on a folder, for timing them against
// other tools on the same tree (bench/compare.sh). Prints the final code and the peak memory.
//   qm_engine_driver protect <folder> <store room> <config.adb>   -> prints the storage path
//   qm_engine_driver unlock <storage file> <destination> <config.adb>
#include "CoreManagerExtra.h"
#include "ProductConfig.h"
#include "ProtectCoreManager.h"
#include "SettingsFile.h"
#include "UnprotectCoreManager.h"
#include "uEnumFolder.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

long PeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// When each status code was raised, to split a run into its phases.
std::map<TWorkerStatus, double> Seen;
void Watch(TCoreWorker& worker) {
    const auto start = std::chrono::steady_clock::now();
    worker.OnStatus = [start](TWorkerStatus code) {
        Seen[code] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}
double Between(TWorkerStatus from, TWorkerStatus to) {
    return Seen.count(from) && Seen.count(to) ? Seen[to] - Seen[from] : 0.0;
}

int Report(const char* what, const TCoreWorker& worker, std::size_t entries) {
    std::fprintf(stderr, "%s: code %d, peak %ld KiB, %zu entries\n", what, worker.Status, PeakKiB(), entries);
    if (worker.Kind == TWorkerKind::Protect) {
        // Packing runs to the flushed storage file and index record; erasing is the rest.
        std::fprintf(stderr, "phases: pack %.2f s, erase %.2f s\n",
                     Between(WorkerStatus::Protecting, WorkerStatus::EraseStarted),
                     Between(WorkerStatus::EraseStarted, WorkerStatus::EraseCompleted));
    }
    return IsFinalStatus(worker.Kind, worker.Status) && worker.Status == SuccessStatus(worker.Kind) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s protect|unlock <folder|storage> <store room|destination> <config.adb>\n",
                     argv[0]);
        return 2;
    }
    const std::string verb = argv[1];
    const std::string config = argv[4];
    TInlineDispatcher ui;
    TWorkerContext context = TWorkerContext::FromShared();
    context.ConfigFile = config;
    context.UpdateSelectedRecord = false;
    if (verb == "protect") {
        const std::string folder = std::filesystem::absolute(argv[2]).lexically_normal().string();
        const std::string storeRoom = argv[3];
        if (!std::filesystem::exists(config) && !CreateSettingsFile(config, DefaultSettings(storeRoom))) {
            std::fprintf(stderr, "cannot create %s\n", config.c_str());
            return 2;
        }
        TFolderTotals totals;
        TFileSystem list;
        {
            TEnumFolder lister(ui);
            lister.SetRoot(folder);
            lister.OnComplete = [&](const TFolderTotals& t, bool, const TFileSystem& l) {
                totals = t;
                list = l;
            };
            lister.RunHere();
        }
        const std::size_t entries = list.size();
        context.StoreRoom = storeRoom;
        context.TargetFolderName = std::filesystem::path(folder).filename().string();
        context.NewStorageName = "{bench-" + context.TargetFolderName + "}";
        TCoreRequest request;
        request.FolderPath.Assign(folder);
        request.UserID.Assign("bench");
        request.Password.Assign("bench");
        request.SecurityID.Assign(ProductConfig::NoSecurityIdMarker);
        request.SmartID.Assign(ProductConfig::NoSmartKeyMarker);
        request.StoragePath.Assign(storeRoom + "/" + context.NewStorageName);
        TProtectCoreManager worker(ui, request, std::move(list), totals, context);
        Watch(worker);
        worker.RunHere();
        std::printf("%s\n", request.StoragePath.Text().c_str());
        return Report("protect", worker, entries);
    }
    if (verb == "unlock") {
        TCoreRequest request;
        request.StoragePath.Assign(argv[2]);
        request.FolderPath.Assign(argv[3]);
        TUnProtectCoreManager worker(ui, request, context);
        worker.RunHere();
        return Report("unlock", worker, 0);
    }
    return 2;
}
