# Cross build for the controller's processor: 32-bit big-endian PowerPC.
# Tests run under qemu-user with the cross packages' target libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(NAND_PPC_SYSROOT /usr/powerpc-linux-gnu CACHE PATH "Target libraries for qemu")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${NAND_PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# GCC fuses multiplies and adds into one instruction on PowerPC (one rounding
# instead of two) but not on x86-64: without that, simulated times differ in
# their last bits from the native build's.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
