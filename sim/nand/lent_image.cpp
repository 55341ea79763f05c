#include "sim/nand/lent_image.h"

#include "sim/nand/nand_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sim {

namespace {

constexpr u32 kPageBytes = NandGeometry::kPageBytes;

// The digest: eight 64-bit lanes take the page's words in stripes of 64
// bytes. Each word, keyed, adds the product of its two 32-bit halves to its
// own lane and adds itself unkeyed to the neighbouring lane, so no word is
// lost to a zero half; the lanes are then mixed into two 64-bit halves. The
// SSE2 form and the portable form compute the same digest.
constexpr u32 kLanes = 8;
constexpr u32 kStripes = kPageBytes / (8 * kLanes);
static_assert(kStripes * 8 * kLanes == kPageBytes, "the digest takes whole stripes");

constexpr u64 splitmix(u64& s) {
    u64 z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
u64 mix(u64 z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Keys {
    u64 stripe[kStripes + kLanes];  // stripe s keys its word j with stripe[s + j]
    u64 final_lo[kLanes];
    u64 final_hi[kLanes];
};
constexpr Keys make_keys() {
    Keys k{};
    u64 s = 0x4E414E44u;
    for (u64& x : k.stripe) x = splitmix(s);
    for (u64& x : k.final_lo) x = splitmix(s);
    for (u64& x : k.final_hi) x = splitmix(s);
    return k;
}
constexpr Keys kKeys = make_keys();

[[maybe_unused]] u64 load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The lent images, and the lock that keeps the list and the lookups in it
// consistent. The page found last is looked up first: the gang's next
// socket stores the same bytes, and comparing them costs less than a digest.
struct Registry {
    static constexpr std::size_t kNoLast = ~std::size_t(0);
    std::mutex mutex;
    std::vector<std::shared_ptr<const LentImage>> images;
    std::size_t last = kNoLast;  // in images
    u32 last_page = 0;
    std::array<u8, kPageBytes> last_bytes{};
};
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

PageDigest page_digest(const u8* page) {
    alignas(16) u64 acc[kLanes] = {};
#if defined(__SSE2__)
    __m128i a[kLanes / 2];
    for (__m128i& v : a) v = _mm_setzero_si128();
    for (u32 s = 0; s < kStripes; ++s) {
        const u8* p = page + s * 8 * kLanes;
        for (u32 v = 0; v < kLanes / 2; ++v) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
            const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kKeys.stripe[s + 2 * v]));
            const __m128i k = _mm_xor_si128(w, key);
            const __m128i product = _mm_mul_epu32(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(0, 3, 0, 1)));
            a[v] = _mm_add_epi64(a[v], _mm_add_epi64(product, _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2))));
        }
    }
    for (u32 v = 0; v < kLanes / 2; ++v) _mm_store_si128(reinterpret_cast<__m128i*>(&acc[2 * v]), a[v]);
#else
    for (u32 s = 0; s < kStripes; ++s) {
        const u8* p = page + s * 8 * kLanes;
        for (u32 j = 0; j < kLanes; ++j) {
            const u64 k = load64(p + 8 * j) ^ kKeys.stripe[s + j];
            acc[j] += u64(u32(k)) * (k >> 32) + load64(p + 8 * (j ^ 1));
        }
    }
#endif
    PageDigest d{kPageBytes, ~u64(kPageBytes)};
    for (u32 j = 0; j < kLanes; ++j) {
        d.lo += mix(acc[j] ^ kKeys.final_lo[j]);
        d.hi += mix(acc[j] + kKeys.final_hi[j]);
    }
    return d;
}

// ---- the lent image ----

LentImage::LentImage(std::shared_ptr<std::vector<u8>> bytes, std::string file)
    : bytes_(std::move(bytes)), file_(std::move(file)) {
    std::error_code ec;
    const std::uintmax_t file_bytes = std::filesystem::file_size(file_, ec);
    const std::size_t pages = ec ? 0 : std::size_t(std::min<std::uintmax_t>(file_bytes, bytes_->size()) / kPageBytes);
    digests_.resize(pages);
    std::size_t slots = 16;
    while (slots < 2 * pages) slots *= 2;
    table_.assign(slots, 0);
    for (u32 k = 0; k < pages; ++k) {
        const u8* p = bytes_->data() + std::size_t(k) * kPageBytes;
        digests_[k] = page_digest(p);
        // An erased page is never stored; of equal pages the first is enough.
        if (std::all_of(p, p + kPageBytes, [](u8 b) { return b == 0xFF; })) continue;
        for (std::size_t i = digests_[k].lo;; ++i) {
            u32& slot = table_[i & (slots - 1)];
            if (slot && digests_[slot - 1] == digests_[k]) break;
            if (!slot) {
                slot = k + 1;
                break;
            }
        }
    }
}

const u8* LentImage::buffer_page(u32 k) const {
    const std::size_t at = std::size_t(k) * kPageBytes;
    return at + kPageBytes <= bytes_->size() ? bytes_->data() + at : nullptr;
}

u32 LentImage::find(const u8* page, const PageDigest& d) const {
    for (std::size_t i = d.lo;; ++i) {
        const u32 slot = table_[i & (table_.size() - 1)];
        if (!slot) return kNone;
        if (digests_[slot - 1] != d) continue;
        const u8* held = buffer_page(slot - 1);
        return held && std::memcmp(held, page, kPageBytes) == 0 ? slot - 1 : kNone;
    }
}

bool LentImage::read(u32 k, u8* out) const {
    // Copied first, then checked: what is handed out is what was checked.
    if (const u8* held = buffer_page(k)) {
        std::memcpy(out, held, kPageBytes);
        if (page_digest(out) == digests_[k]) return true;
    }
    std::ifstream f(file_, std::ios::binary);
    f.seekg(std::streamoff(std::size_t(k) * kPageBytes));
    if (!f.read(reinterpret_cast<char*>(out), kPageBytes) || page_digest(out) != digests_[k])
        throw std::runtime_error("a NAND page refers to page " + std::to_string(k) + " of the image " + file_ +
                                 ", which changed in the host's buffer and is no longer in the file either");
    return false;
}

// ---- the loan ----

ImageLoan::ImageLoan(std::shared_ptr<std::vector<u8>> bytes, std::string file)
    : image_(std::make_shared<const LentImage>(std::move(bytes), std::move(file))) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.images.push_back(image_);
}

ImageLoan::~ImageLoan() { end(); }

ImageLoan::ImageLoan(ImageLoan&& other) noexcept : image_(std::move(other.image_)) {}

ImageLoan& ImageLoan::operator=(ImageLoan&& other) noexcept {
    if (this != &other) {
        end();
        image_ = std::move(other.image_);
    }
    return *this;
}

void ImageLoan::end() {
    if (!image_) return;
    Registry& r = registry();
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.images.erase(std::find(r.images.begin(), r.images.end(), image_));
        r.last = Registry::kNoLast;
    }
    image_.reset();
}

std::size_t ImageLoan::references() const {
    // Held by the loan and the list of lent images besides the pages.
    return image_ ? std::size_t(image_.use_count()) - 2 : 0;
}

std::shared_ptr<const LentImage> ImageLoan::lookup(const u8* page, u32& k) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (r.images.empty()) return nullptr;
    if (r.last != Registry::kNoLast && std::memcmp(r.last_bytes.data(), page, kPageBytes) == 0) {
        k = r.last_page;
        return r.images[r.last];
    }
    const PageDigest d = page_digest(page);
    for (std::size_t i = 0; i < r.images.size(); ++i) {
        k = r.images[i]->find(page, d);
        if (k == LentImage::kNone) continue;
        r.last = i;
        r.last_page = k;
        std::memcpy(r.last_bytes.data(), page, kPageBytes);
        return r.images[i];
    }
    return nullptr;
}

}  // namespace sim
