/*
 * Feeds bytes into an OpenSSL digest context owned by each Sha256 object and builds the file
 * digests on it. The file is read block by block into update, finish yields the raw digest, and
 * the hex and worker variants wrap that result.
 */
#include "infrastructure/storage/file_hasher.h"

#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include <QFile>

#include "infrastructure/storage/run_on_worker.h"

namespace {
// Large enough that the per-read cost vanishes next to the digest itself.
constexpr qint64 kBlockSize = 1 << 20;
}  // namespace

struct Sha256::Context {
  EVP_MD_CTX *ctx = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  // A throwing constructor runs no destructor, so the context is freed here; EVP_MD_CTX_free
  // accepts null, which covers a failed allocation.
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_->ctx);
    throw std::runtime_error("SHA-256 digest could not be initialised");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->ctx); }

void Sha256::update(const void *data, std::size_t size) {
  if (size == 0) {
    return;
  }
  if (EVP_DigestUpdate(context_->ctx, data, size) != 1) {
    throw std::runtime_error("SHA-256 digest update failed");
  }
}

QByteArray Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A finalised context takes no more data, so it is initialised again at once for the next
  // message.
  if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1 ||
      EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 digest could not be finished");
  }
  return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
}

QByteArray sha256OfFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    throw std::runtime_error("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  Sha256 digest;
  std::vector<char> block(static_cast<std::size_t>(kBlockSize));
  for (;;) {
    // A read may fill only part of the block, so just the bytes it returned are hashed; an empty
    // file yields the digest of no bytes.
    const qint64 got = file.read(block.data(), kBlockSize);
    if (got < 0) {
      throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    if (got == 0) {
      break;
    }
    digest.update(block.data(), static_cast<std::size_t>(got));
  }
  return digest.finish();
}

QString sha256HexOfFile(const QString &path) { return QString::fromLatin1(sha256OfFile(path).toHex()); }

QCoro::Task<QString> sha256HexOfFileOnWorker(QString path) {
  // The job holds its own copy of the path for the worker.
  auto job = [path] { return sha256HexOfFile(path); };
  QCoro::Task<QString> hashing = runOnWorker(std::move(job));
  co_return co_await hashing;
}
