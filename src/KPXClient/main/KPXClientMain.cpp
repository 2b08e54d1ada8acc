#include "src/KPXClient/KPXClientProcess.h"

// 0 after a console shutdown; 1 when the start-up failed.
int main(int argc, char** argv) {
    PLUV::KPXClientProcess process(argc, argv);
    return process.start();
}
