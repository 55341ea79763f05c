// The partition list of the XSR partition pages: reader and page entries.

#include "schemes/shared/XsrPartitionList.h"

#include "dbg.h"

#include <array>
#include <cstdio>
#include <string>

const char* XsrPartitionList::PartitionFeatureName(u32 field, u32 j) {
    static const auto names = [] {
        std::array<std::array<std::string, 4>, MAX_PARTITIONS> n;
        static const char* const suffix[4] = {" ID", " Attribute", " Start", " Length"};
        for (u32 i = 0; i < MAX_PARTITIONS; ++i)
            for (u32 f = 0; f < 4; ++f) n[i][f] = "Partition " + std::to_string(i + 1) + suffix[f];
        return n;
    }();
    return names[j][field].c_str();
}

u32 XsrPartitionList::Read(BadBlockMgr& scheme, FlashProgAPI* host, u16 line, const char* file, u32 flags) {
    for (u32 j = 0; j < MAX_PARTITIONS; ++j) m_values[j] = {};
    m_count = MAX_PARTITIONS;
    for (u32 j = 0; j < MAX_PARTITIONS; ++j) {
        Entry v{};
        try {
            scheme.SFValueGetPrivate(PartitionFeatureName(PART_ID, j), &v.id, line, file);
            scheme.SFValueGetPrivate(PartitionFeatureName(PART_ATTRIBUTE, j), &v.attribute, line, file);
            scheme.SFValueGetPrivate(PartitionFeatureName(PART_START, j), &v.start, line, file);
            scheme.SFValueGetPrivate(PartitionFeatureName(PART_LENGTH, j), &v.length, line, file);
        } catch (const HostException&) {
            // The first missing feature ends the list; a partly read
            // partition is not kept.
            m_count = j;
            break;
        }
        m_values[j] = v;
        if (flags & READ_DEBUG_EACH)
            dbgprintf(
                "m_Partition = %u, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                j, v.id, v.attribute, v.start, v.length);
    }
    if (m_count < MAX_PARTITIONS) {
        char text[160];
        std::snprintf(text, sizeof text, "Partition info number is %u \n", m_count);
        host->EvtLogPost(text);
        if (m_count || (flags & READ_LAST_WHEN_NONE)) {
            // With no partition read the line shows the empty first slot.
            const Entry& last = m_values[m_count ? m_count - 1 : 0];
            std::snprintf(text, sizeof text,
                          "Last partition info = %u, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                          m_count, last.id, last.attribute, last.start, last.length);
            host->EvtLogPost(text);
        }
    }
    return m_count;
}

u32 XsrPartitionList::CountWithStart() const {
    u32 n = 0;
    for (u32 j = 0; j < m_count; ++j)
        if (m_values[j].start) ++n;
    return n;
}

u32 XsrPartitionList::CountWithStartAndLength() const {
    u32 n = 0;
    for (u32 j = 0; j < m_count; ++j)
        if (m_values[j].start && m_values[j].length) ++n;
    return n;
}

void XsrPartitionList::EntriesBuild(BadBlockMgr& scheme, u32 count, u32 blockBytes, u16 line, const char* file,
                                   Entry out[MAX_PARTITIONS]) const {
    for (u32 j = 0; j < MAX_PARTITIONS; ++j) out[j] = {};
    if (count > MAX_PARTITIONS) count = MAX_PARTITIONS;
    if (count == 0) return;
    u32 inBytes = 0;
    scheme.SFValueGetPrivate(m_spec_func_format_start_size, &inBytes, line, file);
    const bool divide = inBytes != 0 && blockBytes != 0;
    for (u32 j = 0; j < count; ++j) {
        out[j] = m_values[j];
        if (divide) {
            out[j].start /= blockBytes;
            out[j].length /= blockBytes;
        }
    }
}
