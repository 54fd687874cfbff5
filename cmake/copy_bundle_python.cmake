# cmake -P: copies the standard library (without its own tests and site-packages) and the
# Python packages into the bundle. file(COPY) skips files whose copy is already up to date.
file(COPY "${STDLIB}/" DESTINATION "${BUNDLE}/python/lib/${STDLIB_NAME}"
  PATTERN "test" EXCLUDE
  PATTERN "site-packages" EXCLUDE)
file(COPY "${PACKAGES}/" DESTINATION "${BUNDLE}/packages"
  PATTERN ".installed" EXCLUDE)
