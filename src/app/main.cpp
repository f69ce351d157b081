#include "app/Main.h"

#include "app/WindowApplication.h"

int main(int argc, char* argv[]) {
    return Main::main(argc, argv, &WindowApplication::run);
}
