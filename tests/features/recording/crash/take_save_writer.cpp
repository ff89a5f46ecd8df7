// Saves takes take_<n>, take_<n+1>, ... of one recording through LocalTakeRepository
// until it is killed. Prints each number once its save has completed. With "delete" it
// deletes each take again once saved, in turn: alone, with its pack "pack_1" and all its
// videos, and (take numbers 3k + 2, saved to the pack "pack_kept") with its pack, keeping
// the videos.
// Usage: take_save_crash_writer <library root> <recording> <first number> [delete]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QTimer>
#include <QCoroTask>

#include "features/recording/local_take_repository.h"

namespace {

bool isKept(int n, bool deleting) { return deleting && n % 3 == 2; }

PracticeTake takeNumber(int n, const QString &recording, bool deleting) {
  PracticeTake::Fields f;
  f.id = QStringLiteral("take_%1").arg(n);
  f.packId = isKept(n, deleting) ? QStringLiteral("pack_kept") : QStringLiteral("pack_1");
  f.videoPath = recording;
  f.referencePath = QStringLiteral("/reference/dance.mp4");
  f.createdAt = LocalDateTime::fromEpochMicroseconds(1777000000000000 + n);
  f.referenceEndMs = 4000;
  return PracticeTake(f);
}

QCoro::Task<void> saveForever(LocalTakeRepository *repository, QString recording, int n, bool deleting) {
  try {
    for (;; ++n) {
      const PracticeTake take = takeNumber(n, recording, deleting);
      QCoro::Task<PracticeTake> saving = repository->save(take);
      co_await saving;
      std::printf("%d\n", n);
      std::fflush(stdout);
      if (!deleting) continue;
      QCoro::Task<void> deleted = n % 3 == 0 ? repository->deleteTake(take.id())
                                             : repository->deleteForPack(take.packId(), !isKept(n, deleting));
      co_await deleted;
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "save failed: %s\n", e.what());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4 && argc != 5) return 1;
  LocalTakeRepository repository(QString::fromLocal8Bit(argv[1]));
  const QString recording = QString::fromLocal8Bit(argv[2]);
  const int first = std::atoi(argv[3]);
  const bool deleting = argc == 5 && std::string(argv[4]) == "delete";
  QTimer::singleShot(0, &app, [&] { saveForever(&repository, recording, first, deleting); });
  return app.exec();
}
