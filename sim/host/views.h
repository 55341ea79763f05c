// How the host reaches the views of an algorithm from the VKAlgorithm view it
// got in the handshake. For a paged-flash algorithm (type 5) the view is the
// FlashAlg part of a FlashAlg64 complete object: static casts lead from it to
// the complete object and from there to its AlgImagePaging and Alg64 bases.
#pragma once

#include "FlashAlg64.h"
#include "VKAlgorithm.h"

namespace sim {

struct AlgorithmViews {
    VKAlgorithm* vk = nullptr;
    FlashAlg* flash = nullptr;
    FlashAlg64* complete = nullptr;
    AlgImagePaging* paging = nullptr;
    Alg64* alg64 = nullptr;
};

// The views of alg. Only vk is set unless AlgoTypeGet() (low 16 bits) is 5.
AlgorithmViews views_of(VKAlgorithm* alg);

}  // namespace sim
