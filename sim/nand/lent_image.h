// An image buffer lent to the NAND devices, so that their pages can refer to
// it instead of holding copies.
//
// A whole-device job programs the same image into every socket, and the
// host's buffer already holds those bytes. While an image is lent, a device
// page stored with the bytes of one of its pages refers to that image page,
// so four sockets and the host together hold the image once.
//
// The module gets a writable pointer into the buffer and some schemes write
// into it during a job, so a device page never trusts the buffer: every read
// checks the bytes against the digest the page had when the image was lent.
// A page that no longer matches comes from the image file instead, checked
// against the same digest, and the device keeps its own copy from then on.
// When the file no longer holds it either, the read throws: a device never
// hands out other bytes than it stored. An image without a file behind it is
// not lent at all.
#pragma once

#include "NandTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// A 128-bit digest of one page (main and spare bytes). Two pages that differ
// get different digests except with a chance of about 2^-128.
struct PageDigest {
    u64 lo = 0;
    u64 hi = 0;
    bool operator==(const PageDigest&) const = default;
};
PageDigest page_digest(const u8* page);

class LentImage {
public:
    static constexpr u32 kNone = ~u32(0);

    // bytes: the image buffer, which begins with the whole pages of file
    // (what follows them, such as erased padding, is not lent).
    LentImage(std::shared_ptr<std::vector<u8>> bytes, std::string file);

    // The image page lent with these bytes (of digest d), provided the
    // buffer still holds them; kNone otherwise.
    u32 find(const u8* page, const PageDigest& d) const;
    // Copies image page k, as it was lent, into out. True: the buffer still
    // holds it; false: it came from the file. Throws std::runtime_error when
    // neither holds it any more.
    bool read(u32 k, u8* out) const;

private:
    const u8* buffer_page(u32 k) const;
    std::shared_ptr<std::vector<u8>> bytes_;
    std::string file_;
    std::vector<PageDigest> digests_;  // page k as lent
    std::vector<u32> table_;           // k + 1 by digest (open addressing), 0 when free
};

// The loan of an image to the devices of this process, for as long as the
// loan lasts. Pages that refer to the image keep it alive beyond that.
class ImageLoan {
public:
    ImageLoan() = default;
    ImageLoan(std::shared_ptr<std::vector<u8>> bytes, std::string file);
    ~ImageLoan();
    ImageLoan(ImageLoan&& other) noexcept;
    ImageLoan& operator=(ImageLoan&& other) noexcept;
    ImageLoan(const ImageLoan&) = delete;
    ImageLoan& operator=(const ImageLoan&) = delete;

    // The device pages that refer to the image now.
    std::size_t references() const;

    // For the devices: a lent image that holds these bytes, with the number
    // of its page in k; null when none does.
    static std::shared_ptr<const LentImage> lookup(const u8* page, u32& k);

private:
    void end();
    std::shared_ptr<const LentImage> image_;
};

}  // namespace sim
