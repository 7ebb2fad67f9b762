// Stores a large favourite set over and over into <folder>/Support until killed;
// prints "stored" after the first store. Used by the crash test: nearly all of its
// time is spent storing, so a kill lands in the middle of a store.
#include <App/LutLibrary/LUTFavoritesManager.h>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path root = argv[1];
    auto files = app::LUTFileManager::make({root / "Documents", root / "Caches", root / "Support"});
    if (!files)
        return 1;
    auto fileManager = std::make_shared<const app::LUTFileManager>(*files);
    app::LUTFavoritesManager favorites(fileManager, root / "Support", [](std::function<void()>) {});
    favorites.loadFavorites();
    auto lut = [&](int i) {
        return app::LUTFile(fileManager->lutDocumentDirectory() / ("Folder " + std::to_string(i % 13)) /
                            ("Look number " + std::to_string(i) + ".cube"));
    };
    for (int i = 0; i < 1000; ++i)
        favorites.setFavorite(lut(i), true);
    for (int round = 0;; ++round) {
        favorites.setFavorite(lut(1000), round % 2 == 0);
        favorites.storeFavorites();
        if (round == 0) {
            std::puts("stored");
            std::fflush(stdout);
        }
    }
}
