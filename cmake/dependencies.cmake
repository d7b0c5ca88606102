# Libraries that individual file formats need. Each reader's dependency is added here
# so the top-level build stays unchanged when a format arrives.
