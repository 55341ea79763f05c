// Scheme "GBBM v2.2 for QJT Image Format" (unique id 95): the GBBM 2.2
// image of "OZEK GBBM v2.2" whose control pages are those of the last bad
// block scan (no rebuild at block 0 page 0).

#include "schemes/gbbm/BBMgr_GBBM22_OZEK.h"

namespace {

const char* const kFile = "BBMgr_GBBM22_QJTImageFormat";
const char* const kDtorLine = "BBMgr_GBBM22_QJTImageFormat: dtor\n";

}  // namespace

class BBMgr_GBBM22_QJTImageFormat : public BBMgr_GBBM22_OZEK {
public:
    static const Member MEMBER;
    static const Member MEMBER_ONE_SECTOR;

    explicit BBMgr_GBBM22_QJTImageFormat(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_ARGS, MemberFor(pageWords, widthBits, MEMBER, MEMBER_ONE_SECTOR),
                            "BBMgr_GBBM22_QJTImageFormat::ctor\n", false) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GBBM22_QJTImageFormat>(params);
    }
};

const GbbmFrame::Member BBMgr_GBBM22_QJTImageFormat::MEMBER{
    kFile, kDtorLine, 4, 2, 254, 7, X16_SPARE_BLANK, false, 0,
};
const GbbmFrame::Member BBMgr_GBBM22_QJTImageFormat::MEMBER_ONE_SECTOR{
    kFile, kDtorLine, 4, 2, MAP_ENTRIES_PER_SECTOR, 7, X16_SPARE_BLANK, false, 0,
};

BB_SCHEME_REGISTRATION("GBBM v2.2 for QJT Image Format", kFile, 95, BBMgr_GBBM22_QJTImageFormat::Construct);
