// What the tests of the table-page, block-map, small and own-translation skip
// schemes share: an image whose pages all differ, the host's window over it,
// short forms of the translation and paging calls StdNand makes, and a
// scheme whose first Initialize is expected to fail.
#pragma once

#include "bbm/bbm_fixture.h"
#include "skip_map_fixture.h"

#include <string>
#include <vector>

namespace skiptest {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;

// The image, its window and the paging calls are those of the map tests.
using maptest::bytes_at;
using maptest::Image;
using maptest::page_data;
using maptest::PageData;
using maptest::phys_of;

class SkipSchemeTest : public BbmTest {
protected:
    // The scheme of unique id, constructed but not yet initialised.
    BadBlockMgr* construct(u32 id, const Geometry& g = {}) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        return BadBlockMgr::Construct(&p);
    }
    // Expects the first Initialize of the scheme to raise, then destroys it.
    void expect_init_raise(u32 id, const Geometry& g, u32 code, u16 line, const char* file, const char* message) {
        BadBlockMgr* s = construct(id, g);
        ASSERT_NE(s, nullptr);
        expect_raise([&] { s->Initialize(); }, code, line, file, message);
        s->DeleteObj();
    }
};

}  // namespace skiptest
