/*
 * Runs the module as a separate kernel process and talks to it by signals sent from port_. start
 * replaces the process, handshake then trades the host pointer for the algorithm pointer, and
 * destroy asks the module to give up that algorithm without killing the process itself.
 */
#include "sim/host/loader.h"

#include "ose.h"

#include <string>

namespace sim {

ModuleLoader::ModuleLoader(std::chrono::milliseconds timeout) : timeout_(timeout), port_("host") {}

ModuleLoader::~ModuleLoader() {
    if (module_) kernel::kill(module_);
}

void ModuleLoader::start(std::function<void()> body) {
    if (module_) kernel::kill(module_);
    // The old algorithm belonged to the process just killed, so the pointer goes too.
    alg_ = nullptr;
    error_.clear();
    module_ = kernel::start("4965616Z", std::move(body), 20, 0x1000);
}

void ModuleLoader::send(SIGSELECT signo, void* ptr) {
    SIGNAL* sig = ose::alloc(sizeof(AlgHandshakeSig), signo);
    sig->handshake.ptr = ptr;
    port_.send(&sig, module_);
}

SIGNAL* ModuleLoader::receive(std::initializer_list<SIGSELECT> numbers, std::chrono::milliseconds timeout) {
    return port_.receive(numbers, timeout);
}

bool ModuleLoader::handshake(FlashProgAPI& host) {
    alg_ = nullptr;
    // Converted to the ProgAPI base here, since void* carries no type and the base's address may
    // differ from the object's.
    send(SIG_ALG_HANDSHAKE, static_cast<ProgAPI*>(&host));
    SIGNAL* reply = receive({SIG_ALG_HANDSHAKE}, timeout_);
    if (!reply) {
        error_ = "the module sent no reply to SIG_ALG_HANDSHAKE within " + std::to_string(timeout_.count()) +
                 " ms: it could not create its algorithm, or it failed while binding the host object "
                 "(see the debug console)";
        return false;
    }
    // Read before free_buf, which gives the reply back along with the pointer in it.
    alg_ = static_cast<VKAlgorithm*>(reply->handshake.ptr);
    ose::free_buf(&reply);
    if (!alg_) {
        error_ = "the module answered SIG_ALG_HANDSHAKE without an algorithm";
        return false;
    }
    return true;
}

bool ModuleLoader::load(std::function<void()> body, FlashProgAPI& host) {
    start(std::move(body));
    return handshake(host);
}

bool ModuleLoader::destroy() {
    send(SIG_ALG_DESTROY);
    SIGNAL* reply = receive({SIG_ALG_DESTROY}, timeout_);
    if (!reply) {
        error_ = "the module did not acknowledge SIG_ALG_DESTROY within " + std::to_string(timeout_.count()) + " ms";
        return false;
    }
    ose::free_buf(&reply);
    alg_ = nullptr;
    return true;
}

}  // namespace sim
