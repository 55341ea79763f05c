// The module entry and its handshake with the host, seen from the host's
// side: what the module answers to each signal and what it leaves behind.
#include "setup_fixture.h"

#include "alg_signature.h"

#include <chrono>
#include <cstring>
#include <regex>

namespace algtest {
namespace {

using namespace std::chrono_literals;

class Handshake : public AlgTest {};

TEST_F(Handshake, BindsTheHostAndDestroysTheAlgorithmOnRequest) {
    load();
    sim::ModuleLoader& l = loader();
    const sim::AlgorithmViews v = l.views();
    ASSERT_NE(v.complete, nullptr);
    // The reply is the VKAlgorithm view of a paged-flash object in the aligned-buffer stack.
    EXPECT_EQ(l.algorithm(), static_cast<VKAlgorithm*>(&alg()));
    EXPECT_NE(static_cast<void*>(l.algorithm()), static_cast<void*>(v.complete));
    EXPECT_EQ(l.algorithm()->AlgoTypeGet(), u32(AlgorithmTypes::ALGO_TYPE_PAGED_FLASH));
    EXPECT_EQ(l.algorithm()->APITypeGet(), PROG_API_TYPE_FLASH);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host());
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 1u);
    const std::string console = sim::console::text();
    EXPECT_NE(console.find("VKAlgorithm Constructed\nStdNand CtorInit\nLmAlgInit():  Received ptr to ProgAPI\n"),
              std::string::npos)
        << console;
    EXPECT_TRUE(console_gets("LmAlgInit():  Sent ptr to VKAlgorithm.\n"));

    alg().Initialize();
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 3u);  // algorithm, engine, scheme
    sim::console::clear();
    unload();  // checks the stack and the host memory
    EXPECT_NE(sim::console::text().find("VKAlg Destruct: manual delete from LM_Phapi buffer\nStdNand dtor\n"),
              std::string::npos);
    EXPECT_EQ(TestScheme::calls().back(), "destruct");
}

TEST_F(Handshake, ADestroyRequestBeforeTheHandshakeWaitsForIt) {
    sim::ModuleLoader& l = loader();
    l.start(lm_alg_main);
    l.send(SIG_ALG_DESTROY);
    ASSERT_TRUE(l.handshake(host())) << l.error();
    SIGNAL* ack = l.receive({SIG_ALG_DESTROY}, kProcessWait);
    ASSERT_NE(ack, nullptr);
    ose::free_buf(&ack);
    EXPECT_TRUE(console_has("StdNand dtor\n"));
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
}

TEST_F(Handshake, EveryDestroyIsAcknowledgedButOnlyTheFirstDestroys) {
    load();
    unload();
    ASSERT_TRUE(loader().destroy()) << loader().error();
    EXPECT_EQ(console_count("StdNand dtor\n"), 1u);
}

TEST_F(Handshake, ASecondHandshakeIsDroppedAndTheAlgorithmStaysBound) {
    load();
    sim::console::clear();
    loader().send(SIG_ALG_HANDSHAKE, static_cast<ProgAPI*>(&host()));
    // The line is printed once the signal is taken: no reply can follow it.
    ASSERT_TRUE(console_gets("LmAlgInit(): Received unknown signal\n"));
    EXPECT_EQ(loader().receive({SIG_ALG_HANDSHAKE}, 0ms), nullptr);
    alg().Initialize();  // still usable
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host());
}

TEST_F(Handshake, WithoutAnAlgorithmTheHostTimesOutAndOnlyDestroyIsServed) {
    // No room in the aligned-buffer stack: the algorithm cannot be created.
    for (u32 i = 0; i < LM_Phapi::ALIGNED_BUF_MAX_ELEMENTS; ++i) LM_Phapi::AlignedBufGet(4);
    sim::ModuleLoader& l = loader();
    // The host gives up at once; whether a reply comes is seen after the
    // module has taken the handshake (its "unknown signal" line).
    l.set_timeout(0ms);
    EXPECT_FALSE(l.load(lm_alg_main, host()));
    EXPECT_NE(l.error().find("no reply to SIG_ALG_HANDSHAKE"), std::string::npos) << l.error();
    EXPECT_EQ(l.algorithm(), nullptr);
    ASSERT_TRUE(console_gets("LmAlgInit(): Received unknown signal\n"));
    EXPECT_TRUE(console_has("LmAlgInit():  Unable to create algorithm.\n"));
    EXPECT_EQ(l.receive({SIG_ALG_HANDSHAKE}, 0ms), nullptr);
    l.set_timeout(kProcessWait);
    ASSERT_TRUE(l.destroy()) << l.error();
    for (u32 i = 0; i < LM_Phapi::ALIGNED_BUF_MAX_ELEMENTS; ++i) LM_Phapi::AlignedBufFree(nullptr);
}

// Binding the host raises (no controller board of a known type maps the
// FPGA): the host gets the error and no algorithm, and its destroy request
// is still answered, with nothing of the algorithm left behind.
TEST_F(Handshake, AFailedBindingGetsNoReplyButTheDestroyIsAcknowledged) {
    sim::BoardConfig board = board_config();
    board.board_type = 0;
    use_board(board);
    sim::ModuleLoader& l = loader();
    l.set_timeout(300ms);
    EXPECT_FALSE(l.load(lm_alg_main, host()));
    EXPECT_NE(l.error().find("no reply to SIG_ALG_HANDSHAKE"), std::string::npos) << l.error();
    EXPECT_FALSE(console_has("LmAlgInit():  Sent ptr to VKAlgorithm.\n"));
    l.set_timeout(5s);
    ASSERT_TRUE(l.destroy()) << l.error();
    EXPECT_TRUE(console_has("StdNand dtor\n"));
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
    ASSERT_TRUE(l.destroy()) << l.error();
    EXPECT_EQ(console_count("StdNand dtor\n"), 1u);
}

TEST(ModuleBlocks, ConfigurationAndSignatureRideInTheModuleAsTheKernelAndToolsExpect) {
    EXPECT_STREQ(lm_config_block.title, "OSE load module");
    EXPECT_STREQ(lm_config_block.settings,
                 "OSE_LM_IDENTITY=4965616Z\n"
                 "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
                 "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
                 "OSE_LM_POOL_SIZE=0x8000\n"
                 "OSE_LM_SUPERVISOR_MODE=YES\n"
                 "OSE_LM_MAIN_NAME=4965616Z\n"
                 "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
                 "OSE_LM_MAIN_PRIORITY=20\n");

    const char* block = reinterpret_cast<const char*>(&alg_signature_block);
    EXPECT_EQ(sizeof alg_signature_block, 1052u);
    EXPECT_STREQ(block, "Quorvant Corporation Algorithm");
    for (std::size_t i = std::strlen(block); i < 40; ++i) EXPECT_EQ(block[i], 0) << i;
    const std::string text(block + 40);
    const std::regex form(
        "OS=OSE 4\\.3\\.1\n"
        "Compiler=[^\n]+\n"
        "Builddate=(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
        "Encryption=1\n"
        "Signature=[0-9A-F]{44}");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    EXPECT_EQ(text.substr(text.size() - 44), ALG_SIGNATURE_DIGEST);
    for (std::size_t i = 40 + text.size(); i < sizeof alg_signature_block; ++i) ASSERT_EQ(block[i], 0) << i;
}

}  // namespace
}  // namespace algtest
