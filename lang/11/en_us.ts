<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainForm</name>
    <message>
        <source>tab_item_oneclearbg</source>
        <translation>Single picture</translation>
    </message>
    <message>
        <source>tab_item_batchclearbg</source>
        <translation>Batch</translation>
    </message>
    <message>
        <source>tab_item_config</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>tab_item_clientservice</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step1_remark</source>
        <translation>Step 1: choose a local picture or enter a web picture address</translation>
    </message>
    <message>
        <source>btn_oneclearbg_selsrcpath</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step2_remark</source>
        <translation>Step 2: choose where to save the picture</translation>
    </message>
    <message>
        <source>btn_oneclearbg_seltarpath</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step3_remark</source>
        <translation>Step 3: size of the saved picture</translation>
    </message>
    <message>
        <source>rb_oneclearbg_tar_autosize</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>rb_oneclearbg_tar_customsize</source>
        <translation>Custom size</translation>
    </message>
    <message>
        <source>lab_oneclearbg_tar_width</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>lab_oneclearbg_tar_height</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step4_remark</source>
        <translation>Step 4: picture edge and background fill</translation>
    </message>
    <message>
        <source>btn_oneclearbg_work</source>
        <translation>Step 5: Remove</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step1_remark</source>
        <translation>Step 1: choose the picture folder</translation>
    </message>
    <message>
        <source>btn_batchclearbg_selsrcpath</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step2_remark</source>
        <translation>Step 2: choose the folder to save in</translation>
    </message>
    <message>
        <source>btn_batchclearbg_seltarpath</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step3_remark</source>
        <translation>Step 3: save in the format</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step4_remark</source>
        <translation>Step 4: size of the saved pictures</translation>
    </message>
    <message>
        <source>rb_batchclearbg_tar_autosize</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>rb_batchclearbg_tar_customsize</source>
        <translation>Custom size</translation>
    </message>
    <message>
        <source>lab_batchclearbg_tar_width</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>lab_batchclearbg_tar_height</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step5_remark</source>
        <translation>Step 5: picture edge and background fill</translation>
    </message>
    <message>
        <source>btn_batchclearbg_work</source>
        <translation>Step 6: Remove</translation>
    </message>
    <message>
        <source>lab_config_api</source>
        <translation>Service address:</translation>
    </message>
    <message>
        <source>btn_config_save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>txt_clientservice_contact</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;meta charset="utf-8" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
hr { height: 1px; border-width: 0; }
li.unchecked::marker { content: "\2610"; }
li.checked::marker { content: "\2612"; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'Microsoft YaHei'; font-size:10pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;For help with the software, contact&lt;/p&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;span style=" font-family:'Segoe UI';"&gt;WeChat  example-support&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;span style=" font-family:'Segoe UI';"&gt;QQ    10000000&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;span style=" font-family:'Segoe UI';"&gt;Email  support@example.com&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>tar_customsize_width_ratio</source>
        <translation>Keep proportions, by width</translation>
    </message>
    <message>
        <source>tar_customsize_height_ratio</source>
        <translation>Keep proportions, by height</translation>
    </message>
    <message>
        <source>tar_customsize_set_size</source>
        <translation>Exactly the given size</translation>
    </message>
    <message>
        <source>background_color_transparent</source>
        <translation>Transparent background</translation>
    </message>
    <message>
        <source>background_color_white</source>
        <translation>White background</translation>
    </message>
    <message>
        <source>background_color_customize</source>
        <translation>Custom colour</translation>
    </message>
    <message>
        <source>mesbox_btn_ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>mesbox_title_hint</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>config_save_success</source>
        <translation>The settings have been saved.</translation>
    </message>
    <message>
        <source>config_save_failed</source>
        <translation>The service address was not saved:</translation>
    </message>
    <message>
        <source>filefilter_all_file</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>filedialog_title_selectfile</source>
        <translation>Choose a picture</translation>
    </message>
    <message>
        <source>openfile_not_supported</source>
        <translation>This file is not a supported picture. Please choose a JPG, JPEG, PNG, BMP, WEBP, ICO, TGA, TIFF or AVIF file.</translation>
    </message>
    <message>
        <source>select_local_net_picture</source>
        <translation>Please choose a local picture or enter a web picture address.</translation>
    </message>
    <message>
        <source>source_picture_not_support</source>
        <translation>This picture format is not supported. Supported formats: JPG, JPEG, PNG, BMP, WEBP, ICO, TGA, TIFF, AVIF.</translation>
    </message>
    <message>
        <source>clear_background_picture_invalid</source>
        <translation>The picture does not exist, or the web address is not valid.</translation>
    </message>
    <message>
        <source>select_save_directory</source>
        <translation>Please choose where to save</translation>
    </message>
    <message>
        <source>target_picture_not_support</source>
        <translation>This save format is not supported. Please use PNG, JPG, JPEG, BMP, WEBP or ICO.</translation>
    </message>
    <message>
        <source>picture_width_invalid</source>
        <translation>Please enter a width greater than 0.</translation>
    </message>
    <message>
        <source>picture_height_invalid</source>
        <translation>Please enter a height greater than 0.</translation>
    </message>
    <message>
        <source>clear_background_working</source>
        <translation>Removing background…</translation>
    </message>
    <message>
        <source>second</source>
        <translation>s</translation>
    </message>
    <message>
        <source>one_clear_background_finish</source>
        <translation>The background has been removed and the picture saved.</translation>
    </message>
    <message>
        <source>api_removebg_code_402</source>
        <translation>Your service quota is used up (402). Please contact support.</translation>
    </message>
    <message>
        <source>api_removebg_code_403</source>
        <translation>The service refused the access token (403). Please try again.</translation>
    </message>
    <message>
        <source>api_removebg_code_404</source>
        <translation>The service could not find what was requested (404).</translation>
    </message>
    <message>
        <source>api_removebg_code_405</source>
        <translation>The service does not allow this request (405).</translation>
    </message>
    <message>
        <source>api_removebg_code_406</source>
        <translation>The service cannot process this picture (406).</translation>
    </message>
    <message>
        <source>api_removebg_code_500</source>
        <translation>The service had an internal error (500). Please try again later.</translation>
    </message>
    <message>
        <source>api_removebg_code_501</source>
        <translation>The service does not support this request yet (501).</translation>
    </message>
    <message>
        <source>error_code</source>
        <translation>Failed with error code</translation>
    </message>
    <message>
        <source>select_source_directory</source>
        <translation>Choose the picture folder</translation>
    </message>
    <message>
        <source>select_picture_directory</source>
        <translation>Please choose the picture folder.</translation>
    </message>
    <message>
        <source>picture_source_target_directory_same</source>
        <translation>The picture folder and the save folder must not be the same folder.</translation>
    </message>
    <message>
        <source>select_save_format</source>
        <translation>Please choose a save format.</translation>
    </message>
    <message>
        <source>numeric_file_succeed</source>
        <translation> picture(s) done</translation>
    </message>
</context>
</TS>
