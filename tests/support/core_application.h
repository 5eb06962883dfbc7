// The application object a test of Qt objects without widgets needs: made unless one exists already, and
// deleted with the returned pointer (null when one existed).
#pragma once

#include <QCoreApplication>
#include <memory>

namespace brindlecor::testing {

inline std::unique_ptr<QCoreApplication> coreApplication() {
    static int argc = 1;
    static char name[] = "brindlecor_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace brindlecor::testing
