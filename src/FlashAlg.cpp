// The "not supported" defaults of FlashAlg and FlashAlg64, and the base
// behaviour of AlgImagePaging and Alg64. Each default raises with the line
// the host shows for it.
#include "FlashAlg.h"

#include "FlashAlg64.h"
#include "LM_Phapi.h"

namespace {
const char* const kFlashAlg = "FlashAlg";
const char* const kFlashAlg64 = "FlashAlg64";
}  // namespace

// ---- FlashAlg ----

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : FlashAlg(parms, pins, sectors, ALGO_TYPE_FLASH) {}

// Keeps the pointer to the sector table, not a copy, so the table must outlive the object. The
// host pointer stays null until ProgApiPtrSet; NotSupported copes with that state.
FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type)
    : VKAlgorithm(parms, pins, type, PROG_API_TYPE_FLASH), m_FlashProgAPI_p(nullptr), m_DevSectors_p(sectors) {}

// The cast is unchecked: api must be null or point to a FlashProgAPI. The base class gets the same
// pointer, so both views of the host stay in step.
void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    VKAlgorithm::ProgApiPtrSet(api);
    m_FlashProgAPI_p = static_cast<FlashProgAPI*>(api);
}

// Raises through this object's own host when it has one, otherwise through the static LM_Phapi
// path. That path only prints when no host is registered there and then returns, which is why the
// defaults below still need a return value.
void FlashAlg::NotSupported(u16 line, const char* file) {
    if (m_FlashProgAPI_p)
        m_FlashProgAPI_p->ExceptionThrow(ERR_NOT_SUPPORTED, line, file, nullptr);
    else
        LM_Phapi::ExceptionThrow(ERR_NOT_SUPPORTED, line, file, nullptr);
}

DEVSECTORS* FlashAlg::GetDevSectors() { return m_DevSectors_p; }
// Without device parameters the count is 0, so a loop over the sectors does nothing.
u32 FlashAlg::GetNumSectors() { return m_DevParms_p ? m_DevParms_p->num_sectors : 0; }

// The number is a fixed value reported to the host, not a position in this source, so it stays the
// same when code here moves.
void FlashAlg::PowerUp() { NotSupported(28, kFlashAlg); }
void FlashAlg::PowerDown() { NotSupported(34, kFlashAlg); }
bool FlashAlg::IDCheck() {
    NotSupported(40, kFlashAlg);
    return false;
}
u32 FlashAlg::BlankCheck() {
    NotSupported(47, kFlashAlg);
    // Reached only if the raise returns; the operation then still counts as failed.
    return ALG_RESULT_FAILED;
}
u32 FlashAlg::Erase() {
    NotSupported(54, kFlashAlg);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg::Program() {
    NotSupported(61, kFlashAlg);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg::Protect() {
    NotSupported(68, kFlashAlg);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg::Verify() {
    NotSupported(75, kFlashAlg);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg::Read() {
    NotSupported(82, kFlashAlg);
    return ALG_RESULT_FAILED;
}
// The int-returning defaults give 0 after the raise, unlike the u32 operations above, which give
// ALG_RESULT_FAILED.
int FlashAlg::EraseBlock(int) {
    NotSupported(90, kFlashAlg);
    return 0;
}
int FlashAlg::ProgramBlock(int) {
    NotSupported(98, kFlashAlg);
    return 0;
}
int FlashAlg::ProtectBlock(int) {
    NotSupported(106, kFlashAlg);
    return 0;
}
int FlashAlg::Function1(void*, int) {
    NotSupported(115, kFlashAlg);
    return 0;
}
int FlashAlg::Function2(void*, int) {
    NotSupported(124, kFlashAlg);
    return 0;
}
int FlashAlg::Function3(void*, int) {
    NotSupported(133, kFlashAlg);
    return 0;
}
int FlashAlg::Op1(void*, int) {
    NotSupported(142, kFlashAlg);
    return 0;
}
int FlashAlg::Op2(void*, int) {
    NotSupported(151, kFlashAlg);
    return 0;
}
int FlashAlg::Op3(void*, int) {
    NotSupported(160, kFlashAlg);
    return 0;
}

// ---- AlgImagePaging, Alg64 ----

bool AlgImagePaging::IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    // The output is cleared before the query is judged, so a caller gets a null pointer even when
    // the answer is true. A null out is allowed.
    if (out) *out = nullptr;
    return query == ALG_SUPPORT_BASIC;
}

DEVSECTORGROUPS* Alg64::GetDevSectorGroups() { return m_DevSectorGroups_p; }
DEVPARMS_64* Alg64::GetDevParms64() { return m_DevParms64_p; }

// ---- FlashAlg64 ----

FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type)
    : FlashAlg(parms, pins, sectors, type) {}

// A device described by sector groups has no flat sector table: GetDevSectors returns null for it,
// and its layout comes from GetDevSectorGroups instead. GetNumSectors still reads parms.
FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, DEVPARMS_64* parms64,
                       ALGO_TYPE_E type)
    : FlashAlg(parms, pins, nullptr, type), Alg64(groups, parms64) {}

// These defaults report their own class name and numbers, so the message tells which class lacked
// the operation: PowerUp gives 27 with FlashAlg64, but 28 with FlashAlg.
void FlashAlg64::PowerUp() { NotSupported(27, kFlashAlg64); }
void FlashAlg64::PowerDown() { NotSupported(33, kFlashAlg64); }
bool FlashAlg64::IDCheck() {
    NotSupported(39, kFlashAlg64);
    return false;
}
u32 FlashAlg64::BlankCheck() {
    NotSupported(46, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg64::Erase() {
    NotSupported(53, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
// The ImagePageInfo parameter makes this a separate function, not an override of
// FlashAlg::Program(). A derived class that implements only one of the two leaves the other at its
// default; the same goes for Verify and Read.
u32 FlashAlg64::Program(ImagePageInfo&) {
    NotSupported(60, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg64::Protect() {
    NotSupported(67, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg64::Verify(ImagePageInfo&) {
    NotSupported(74, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg64::Read(ImagePageInfo&) {
    NotSupported(81, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg64::VerifySecProt() {
    NotSupported(90, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
u32 FlashAlg64::ReadSecProt() {
    NotSupported(96, kFlashAlg64);
    return ALG_RESULT_FAILED;
}
int FlashAlg64::EraseBlock(int) {
    NotSupported(108, kFlashAlg64);
    return 0;
}
int FlashAlg64::ProgramBlock(int) {
    NotSupported(116, kFlashAlg64);
    return 0;
}
int FlashAlg64::ProtectBlock(int) {
    NotSupported(124, kFlashAlg64);
    return 0;
}
int FlashAlg64::Function1(void*, int) {
    NotSupported(133, kFlashAlg64);
    return 0;
}
int FlashAlg64::Function2(void*, int) {
    NotSupported(142, kFlashAlg64);
    return 0;
}
int FlashAlg64::Function3(void*, int) {
    NotSupported(151, kFlashAlg64);
    return 0;
}
int FlashAlg64::Op1(void*, int) {
    NotSupported(160, kFlashAlg64);
    return 0;
}
int FlashAlg64::Op2(void*, int) {
    NotSupported(169, kFlashAlg64);
    return 0;
}
int FlashAlg64::Op3(void*, int) {
    NotSupported(178, kFlashAlg64);
    return 0;
}
