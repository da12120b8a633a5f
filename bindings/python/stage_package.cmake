# Copies the package's Python files, the tests and the example into STAGE
# beside the extension and the library, so the suite runs a package laid out
# as a wheel installs it. Run at every build; file(COPY) skips unchanged files.
foreach(part tarvik_standard tests examples)
    file(COPY ${SOURCE}/${part} DESTINATION ${STAGE}
        FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
endforeach()
