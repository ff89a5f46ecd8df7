/*
 * Hashes files of chosen sizes by the direct, hex and worker routes and compares the results with
 * Qt's own SHA-256. The piecewise digest is checked for reuse, and paths that cannot be read as
 * files must throw. fixtures::runTask turns each worker task into a plain result or exception.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "infrastructure/storage/file_hasher.h"
#include "support/run_task.h"

namespace {

// Xorshift from a fixed nonzero seed, so each run hashes the same bytes; a zero state would stay
// zero. Blocks differ, so a repeated one changes the digest.
QByteArray patterned(qsizetype size) {
  QByteArray data(size, Qt::Uninitialized);
  quint32 x = 2463534242u;
  for (qsizetype i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = static_cast<char>(x);
  }
  return data;
}

}  // namespace

// Sizes around the read block (1 MiB) catch a dropped or repeated tail block.
TEST(FileHasher, MatchesAnIndependentDigestAtBlockEdges) {
  QTemporaryDir dir;
  const qsizetype block = 1 << 20;
  for (const qsizetype size : {qsizetype(0), qsizetype(1), block - 1, block, block + 1, 3 * block + 7}) {
    SCOPED_TRACE(size);
    const QByteArray data = patterned(size);
    const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Closing flushes QFile's buffer; hashing by path before that could miss the tail.
    file.close();
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    EXPECT_EQ(sha256OfFile(path), expected);
    EXPECT_EQ(fixtures::runTask(sha256HexOfFileOnWorker(path)), QString::fromLatin1(expected.toHex()));
  }
  EXPECT_EQ(sha256HexOfFile(dir.filePath(QStringLiteral("f0"))),
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(FileHasher, IncrementalDigestResetsAfterFinish) {
  Sha256 digest;
  digest.update(QByteArrayLiteral("ab"));
  digest.update(QByteArrayLiteral("c"));
  EXPECT_EQ(digest.finish().toHex(), QByteArrayLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // The same three bytes in one piece: state left from the first round would give another digest.
  digest.update(QByteArrayLiteral("abc"));
  EXPECT_EQ(digest.finish().toHex(), QByteArrayLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// The worker's failure reaches the awaiting side as the original kind, not wrapped.
TEST(FileHasher, UnreadableFileFailsOnTheWorkerWithItsOwnKind) {
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("missing.bin"));
  EXPECT_THROW(sha256OfFile(missing), std::runtime_error);
  EXPECT_THROW(fixtures::runTask(sha256HexOfFileOnWorker(missing)), std::runtime_error);
  EXPECT_THROW(fixtures::runTask(sha256HexOfFileOnWorker(dir.path())), std::runtime_error);
}
