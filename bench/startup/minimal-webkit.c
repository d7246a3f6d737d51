/* The smallest WebKitGTK 4.1 program that shows the page: a GTK 3 window of the
   program's size with one web view, with the program's web view settings (no
   GPU acceleration, the page's dark ground before it paints) and the
   environment its host gives WebKit's processes on a machine without a GPU
   render node. What the program's start-up is measured against.

   Usage: minimal-webkit URL */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    setenv ("GTK_THEME", "Adwaita:dark", 0);
    setenv ("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    setenv ("GST_PLUGIN_PATH_1_0", "", 1);
    if (! g_file_test ("/dev/dri/renderD128", G_FILE_TEST_EXISTS))
    {
        setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        setenv ("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128", 0);
        setenv ("GDK_GL", "disable", 0);
    }

    if (getenv ("DBUS_SESSION_BUS_ADDRESS") == NULL)
    {
        gchar* bus = g_build_filename (g_get_user_runtime_dir (), "bus", NULL);
        gchar* address = g_strconcat ("unix:path=", bus, NULL);
        if (! g_file_test (bus, G_FILE_TEST_EXISTS))
            setenv ("DBUS_SESSION_BUS_ADDRESS", address, 0);
        g_free (address);
        g_free (bus);
    }

    gdk_set_allowed_backends ("x11");
    gtk_init (&argc, &argv);

    GdkRGBA ground = { 0x0f / 255.0, 0x0f / 255.0, 0x10 / 255.0, 1.0 };
    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "Minimal WebKitGTK");
    gtk_window_set_default_size (GTK_WINDOW (window), 1280, 762);
    gtk_window_set_position (GTK_WINDOW (window), GTK_WIN_POS_CENTER);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_override_background_color (window, GTK_STATE_FLAG_NORMAL, &ground);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), NULL);

    WebKitSettings* settings = webkit_settings_new ();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = webkit_web_view_new_with_settings (settings);
    webkit_web_view_set_background_color (WEBKIT_WEB_VIEW (view), &ground);

    gtk_container_add (GTK_CONTAINER (window), view);
    webkit_web_view_load_uri (WEBKIT_WEB_VIEW (view), argv[1]);
    gtk_widget_show_all (window);
    gtk_main ();
    return 0;
}
