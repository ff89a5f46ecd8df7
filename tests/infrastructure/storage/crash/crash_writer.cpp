// Rewrites one index file through AtomicJsonStore, generation after generation, until
// it is killed. Prints each generation once its write has completed.
// Usage: atomic_store_crash_writer <index file> <first generation> <packs per list>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QTimer>
#include <QCoroTask>

#include "infrastructure/storage/atomic_json_store.h"

namespace {

nlohmann::ordered_json generationList(int generation, int packs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  const std::string padding(160, 'x');
  for (int i = 0; i < packs; ++i) {
    list.push_back({{"id", "pack_" + std::to_string(i)},
                    {"generation", generation},
                    {"title", "第" + std::to_string(generation) + "版舞段"},
                    {"padding", padding}});
  }
  return list;
}

QCoro::Task<void> writeForever(AtomicJsonStore *store, QString file, int generation, int packs) {
  try {
    for (;; ++generation) {
      const nlohmann::ordered_json list = generationList(generation, packs);
      QCoro::Task<void> write = store->write(file, list);
      co_await write;
      std::printf("%d\n", generation);
      std::fflush(stdout);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "write failed: %s\n", e.what());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) return 1;
  const QString file = QString::fromLocal8Bit(argv[1]);
  const int first = std::atoi(argv[2]);
  const int packs = std::atoi(argv[3]);
  AtomicJsonStore store;
  QTimer::singleShot(0, &app, [&] { writeForever(&store, file, first, packs); });
  return app.exec();
}
