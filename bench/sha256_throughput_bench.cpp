// SHA-256 throughput of the streamed file hasher against `openssl dgst -sha256`
// on the same 1 GiB file in the same run (the file is read from the page cache
// by both, so the figures compare the digest loops, not the disk).
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "infrastructure/storage/file_hasher.h"

namespace {

// Fills a temporary file with generated words, then hashes it in turn with sha256HexOfFile and an
// openssl child process for three rounds. Each side's fastest round gives its rate, and the last
// round's digests are compared. If the file can't be written or openssl fails, one line is printed
// and the exit code is still 0.
constexpr qint64 kFileSize = qint64(1) << 30;

bool writeFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::vector<quint64> block((1 << 20) / sizeof(quint64));
  // The state must not be zero, since the shift and xor steps would keep it zero. It carries over
  // between blocks, so the 1 MiB blocks differ.
  quint64 x = 0x9E3779B97F4A7C15ull;
  for (qint64 written = 0; written < kFileSize; written += qint64(block.size() * sizeof(quint64))) {
    for (auto &word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    if (file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * sizeof(quint64))) < 0) {
      return false;
    }
  }
  return true;
}

// Bytes per nanosecond equal 10^9 bytes per second: 1 GiB in 500,000,000 ns gives about 2.147.
double gbPerSecond(qint64 ns) { return double(kFileSize) / double(ns); }

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("one-gib.bin"));
  if (!dir.isValid() || !writeFile(path)) {
    std::printf("sha256: could not write the 1 GiB test file\n");
    return 0;
  }

  const int rounds = 3;
  qint64 oursBest = -1;
  qint64 opensslBest = -1;
  QString oursHex;
  QString opensslHex;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer clock;
    clock.start();
    oursHex = sha256HexOfFile(path);
    const qint64 ours = clock.nsecsElapsed();
    if (oursBest < 0 || ours < oursBest) oursBest = ours;

    QProcess openssl;
    // Restarted before the launch, so this time includes the start and exit of the openssl
    // process.
    clock.restart();
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), path});
    if (!openssl.waitForFinished(600000) || openssl.exitCode() != 0) {
      std::printf("sha256: openssl dgst could not run\n");
      return 0;
    }
    const qint64 theirs = clock.nsecsElapsed();
    if (opensslBest < 0 || theirs < opensslBest) opensslBest = theirs;
    opensslHex = QString::fromLatin1(openssl.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
  }

  std::printf("sha256 of a 1 GiB file, best of %d runs each\n", rounds);
  std::printf("  file hasher        %7.3f s  %6.3f GB/s\n", oursBest / 1e9, gbPerSecond(oursBest));
  std::printf("  openssl dgst       %7.3f s  %6.3f GB/s\n", opensslBest / 1e9, gbPerSecond(opensslBest));
  // Speed is the inverse of time, hence openssl on top: 1 s for the hasher against 2 s prints 200
  // %.
  std::printf("  hasher / openssl   %6.1f %%\n", 100.0 * double(opensslBest) / double(oursBest));
  std::printf("  digests %s\n", oursHex == opensslHex ? "agree" : "DIFFER");
  return 0;
}
