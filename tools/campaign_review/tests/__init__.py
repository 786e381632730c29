"""The campaign review's tests: unit/ calls the package's functions directly and needs no
build; e2e/ runs scripts/preview and the built programs as processes."""
