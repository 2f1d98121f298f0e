# Sourced by the scripts that configure a build folder. A new build folder
# uses Ninja, which compiles a program's sources while the libraries it links
# are still building; a folder keeps the generator it was made with.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
