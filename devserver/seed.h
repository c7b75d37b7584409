#pragma once

namespace ostrel::devserver {

class BlobStore;
class Store;

// The demo data: accounts demo / demo-password and mina / mina-password, three groups (one
// nested under another) where demo is owner or member, and a few files uploaded by both,
// one with a Hangul name. Does nothing when the demo account already exists.
void seedDemo(Store& store, BlobStore& blobs);

} // namespace ostrel::devserver
