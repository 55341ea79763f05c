/*
 * Derives an algorithm's other views by static casts, which check nothing at run time, so the type
 * test must come first.
 */
#include "sim/host/views.h"

namespace sim {

AlgorithmViews views_of(VKAlgorithm* alg) {
    AlgorithmViews v;
    v.vk = alg;
    if (!alg || (alg->AlgoTypeGet() & 0xFFFFu) != AlgorithmTypes::ALGO_TYPE_PAGED_FLASH) return v;
    v.flash = static_cast<FlashAlg*>(alg);
    v.complete = static_cast<FlashAlg64*>(v.flash);
    v.paging = static_cast<AlgImagePaging*>(v.complete);
    v.alg64 = static_cast<Alg64*>(v.complete);
    return v;
}

}  // namespace sim
