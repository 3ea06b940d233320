// The page offline and installable: the service worker at the site's root (sw.js) keeps every
// file of the site, and the manifest names the page and its icons for an installed window.
// Neither is needed for the page to work: where the browser refuses them (no service workers,
// a plain-HTTP address other than localhost) the page simply stays online only.

const SITE_ROOT = new URL('../', import.meta.url);

function linkManifest() {
  if (document.querySelector('link[rel="manifest"]')) return;
  const link = document.createElement('link');
  link.rel = 'manifest';
  link.href = new URL('manifest.webmanifest', SITE_ROOT).href;
  document.head.append(link);
}

// Resolves with the registration, or null when there is none. A newer version found later
// waits until every tab of this one is closed; the page never asks it to take over.
export async function registerOffline() {
  try {
    linkManifest();
    if (!('serviceWorker' in navigator)) return null;
    return await navigator.serviceWorker.register(new URL('sw.js', SITE_ROOT), {
      scope: SITE_ROOT.href,
      updateViaCache: 'none',
    });
  } catch {
    return null;
  }
}
