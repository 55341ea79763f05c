// The load module's entry: its one process creates the algorithm, trades
// pointers with the host (SIG_ALG_HANDSHAKE) and then destroys the algorithm
// when the host asks (SIG_ALG_DESTROY). Everything else the host does with
// the algorithm it does by calling the algorithm directly, on its own thread.
//
// The module reads nothing of a received signal but its number and, in the
// handshake, the pointer; it creates one algorithm per load and never a second.
#include "lm_alg.h"

#include "ProgAPI.h"
#include "VKAlgorithm.h"
#include "dbg.h"
#include "ose.h"

void lm_alg_main() { LmAlgInit(); }

void LmAlgInit() {
    VKAlgorithm* alg = AlgoCreate();

    if (!alg) {
        // No reply to the handshake will come; only destroy requests are served.
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        // Only the handshake is taken here: a destroy request that came first waits its turn.
        static const SIGSELECT kHandshake[] = {1, SIG_ALG_HANDSHAKE};
        SIGNAL* sig = ose::receive(kHandshake);
        if (sig->sig_no != SIG_ALG_HANDSHAKE) {
            dbgprintf("LmAlgInit():  Received unknown signal.\n");
            ose::free_buf(&sig);
        } else {
            dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
            bool bound = true;
            try {
                alg->ProgApiPtrSet(static_cast<ProgAPI*>(sig->handshake.ptr));
            } catch (const HostException&) {
                // The host has the error (an unknown controller board, say):
                // it gets no algorithm, but its destroy request must still be
                // answered, so this process goes on to serve it.
                bound = false;
            }
            if (bound) {
                SIGNAL* reply = ose::alloc(sizeof(AlgHandshakeSig), SIG_ALG_HANDSHAKE);
                reply->handshake.ptr = alg;
                ose::send(&reply, ose::sender(&sig));
                dbgprintf("LmAlgInit():  Sent ptr to VKAlgorithm.\n");
            }
            ose::free_buf(&sig);
        }
    }

    static const SIGSELECT kAny[] = {0};
    for (;;) {
        SIGNAL* sig = ose::receive(kAny);
        if (sig->sig_no == SIG_ALG_DESTROY) {
            if (alg) {
                VKAlgorithm::AlgorithmDestruct(alg);
                alg = nullptr;
            }
            SIGNAL* reply = ose::alloc(sizeof(SIGSELECT), SIG_ALG_DESTROY);
            ose::send(&reply, ose::sender(&sig));
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        ose::free_buf(&sig);
    }
}
