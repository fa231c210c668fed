// One QR code symbol made by libqrencode: a square matrix of dark and light
// modules holding a message of bytes (8-bit mode, error correction M).
#pragma once

#include <QByteArray>
#include <optional>

namespace qm {

class QrCode {
public:
    // The smallest symbol that holds the bytes, or nothing when they do not
    // fit into any QR code version (or are empty).
    static std::optional<QrCode> encode(const QByteArray& message);

    int size() const { return size_; } // modules per side, without quiet zone
    bool isDark(int x, int y) const;   // x, y in [0, size)

private:
    QrCode(int size, QByteArray modules) : size_(size), modules_(std::move(modules)) {}

    int size_ = 0;
    QByteArray modules_; // size * size bytes, row by row, 1 = dark
};

} // namespace qm
