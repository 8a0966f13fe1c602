// The venue page: filled in by the page.
