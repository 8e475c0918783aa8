// eb_demo: the engine's demo scene through the common runner.
#include "engine/app/app_runner.h"

int main(int argc, char** argv) {
    eb::AppConfig config;
    config.title = "eightball demo";
    return eb::runApp(argc, argv, config);
}
